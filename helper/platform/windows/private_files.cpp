#include "helper/platform/private_files.h"

#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/private_folder_access.h"
#include "helper/platform/windows/windows_text.h"

#include "common/random.h"

#include <windows.h>

#include <climits>
#include <exception>
#include <filesystem>

namespace nexgate {
namespace {

std::string windowsError(const std::string& what, DWORD error) { return what + ": " + windowsErrorText(error); }

}  // namespace

PrivateFolder createPrivateFolder(const std::string& root, std::string_view prefix, const ChildAccount&) {
  PrivateFolderAccess access;
  if (!access.valid()) return {{}, windowsError("create working folder", ::GetLastError())};
  // A name already taken (by chance or planted) is never reused: try another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string suffix;
    try {
      suffix = orbiq::secureRandomHex(6);
    } catch (const std::exception& error) {
      return {{}, "create working folder: " + std::string(error.what())};
    }
    const std::string path = (std::filesystem::path(root) / (std::string(prefix) + suffix)).string();
    if (::CreateDirectoryW(wideText(path).c_str(), access.attributes())) return {path, {}};
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {{}, windowsError("create working folder", ::GetLastError())};
  }
  return {{}, windowsError("create working folder", ERROR_ALREADY_EXISTS)};
}

std::string writePrivateFile(const std::string& path, std::string_view content, const ChildAccount&) {
  const std::wstring wide = wideText(path);
  if (!::DeleteFileW(wide.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return windowsError("remove " + path, ::GetLastError());
  }
  // A new file (never one planted there, never through a link), taking the
  // working folder's protected access list.
  const OwnedHandle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return windowsError("open " + path, ::GetLastError());
  while (!content.empty()) {
    const DWORD chunk = content.size() > INT_MAX ? DWORD{INT_MAX} : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!::WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
      return windowsError("write " + path, ::GetLastError());
    }
    content.remove_prefix(written);
  }
  return {};
}

}  // namespace nexgate

#include "helper/platform/run_folder.h"

#include "helper/platform/windows/private_folder_access.h"
#include "helper/platform/windows/windows_text.h"

#include <aclapi.h>
#include <windows.h>

#include <filesystem>

namespace nexgate {
std::string engineRunFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  const std::filesystem::path temporary =
      length > 0 && length <= MAX_PATH ? std::filesystem::path(std::wstring(buffer, length)) : std::filesystem::path(L"C:\\Windows\\Temp");
  return (temporary / "nexgate").string();
}

MaybeFailure prepareRunFolder(const std::string& folder) {
  PrivateFolderAccess access;
  if (!access.valid()) return runFolderFailure(folder, windowsErrorText(::GetLastError()));
  const std::wstring wide = wideText(folder);
  if (!::CreateDirectoryW(wide.c_str(), access.attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return runFolderFailure(folder, windowsErrorText(::GetLastError()));
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return runFolderFailure(folder, windowsErrorText(::GetLastError()));
  // A link planted in the shared temporary folder would lead the engines' files elsewhere.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return runFolderFailure(folder, "not a folder");
  }
  // An existing folder gets the private access list again, whoever made it.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(access.descriptor(), &present, &list, &defaulted)) {
    return runFolderFailure(folder, windowsErrorText(::GetLastError()));
  }
  const DWORD status = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, list, nullptr);
  if (status != ERROR_SUCCESS) return runFolderFailure(folder, windowsErrorText(status));
  return std::nullopt;
}

LeftoverCleanup removeEngineLeftovers(const std::string& folder, std::uint32_t) {
  // The engines of a helper that died ended with its job object; their
  // folders are what remains.
  LeftoverCleanup cleanup;
  cleanup.removedFolders = removeWorkingFolders(folder);
  return cleanup;
}

}  // namespace nexgate

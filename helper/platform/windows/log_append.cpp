#include "helper/platform/log_append.h"

#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <windows.h>

namespace nexgate {

AppendOutcome appendToFile(const std::string& path, std::string_view text) {
  // Append-only access: every write lands at the end, also next to other writers.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  OwnedHandle file(::CreateFileW(wideText(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return {false, "open " + path + ": " + windowsErrorText(::GetLastError())};
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.get(), &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {false, "open " + path + ": " + windowsErrorText(ERROR_CANT_ACCESS_FILE)};
  }
  if (text.size() > MAXDWORD) return {true, "write " + path + ": " + windowsErrorText(ERROR_INVALID_PARAMETER)};
  DWORD written = 0;
  if (!::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    return {true, "write " + path + ": " + windowsErrorText(::GetLastError())};
  }
  if (written != text.size()) return {true, "write " + path + ": short write"};
  return {true, {}};
}

}  // namespace nexgate

#include "common/platform/file_replace.h"

#include "common/random.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <string>

namespace orbiq {
namespace {

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

// The mode has no meaning here: the file takes its folder's access list.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t) {
  // A name of its own for every write: writers running at once never share a
  // partial file, so none moves another's half-written content into place.
  std::filesystem::path partial;
  try {
    partial = file;
    partial += ".partial-" + secureRandomHex(6);
  } catch (const std::exception&) {
    errno = EIO;
    return false;
  }
  // CREATE_NEW: never a file (or link) planted under that name.
  const HANDLE handle = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoOf(::GetLastError());
    return false;
  }
  bool written = true;
  std::size_t offset = 0;
  while (written && offset < content.size()) {
    const std::size_t left = content.size() - offset;
    const DWORD chunk = left > INT_MAX ? DWORD{INT_MAX} : static_cast<DWORD>(left);
    DWORD count = 0;
    written = ::WriteFile(handle, content.data() + offset, chunk, &count, nullptr) != 0 && count > 0;
    offset += count;
  }
  written = written && ::FlushFileBuffers(handle) != 0;
  DWORD error = written ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(handle);
  if (written &&
      ::MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  if (error == ERROR_SUCCESS) error = ::GetLastError();
  ::DeleteFileW(partial.c_str());
  errno = errnoOf(error);
  return false;
}

}  // namespace orbiq

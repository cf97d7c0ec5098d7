#include "helper/platform/caller_files.h"

#include "helper/platform/windows/device_paths.h"
#include "helper/platform/windows/windows_text.h"

#include <windows.h>

#include <climits>
#include <utility>

namespace nexgate {
namespace {

// Kernel handles keep to 32 significant bits, so the descriptor holds one.
HANDLE handleOf(int descriptor) { return LongToHandle(descriptor); }

void closeDescriptor(int descriptor) {
  if (descriptor >= 0) ::CloseHandle(handleOf(descriptor));
}

}  // namespace

CallerFile::~CallerFile() { closeDescriptor(descriptor_); }

CallerFile::CallerFile(CallerFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

CallerFile& CallerFile::operator=(CallerFile&& other) noexcept {
  if (this != &other) {
    closeDescriptor(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

std::ptrdiff_t CallerFile::read(char* buffer, std::size_t capacity, std::string& error) const {
  DWORD got = 0;
  const DWORD wanted = capacity > INT_MAX ? DWORD{INT_MAX} : static_cast<DWORD>(capacity);
  if (!::ReadFile(handleOf(descriptor_), buffer, wanted, &got, nullptr)) {
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_HANDLE_EOF || failure == ERROR_BROKEN_PIPE) return 0;
    error = windowsErrorText(failure);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

CallerFile openCallerFile(const std::string& path) {
  // A NUL inside the path would silently open a different, shorter name; the
  // device namespace ("\\.\pipe\...", "\\?\pipe\...", "\\.\COM1") is never a
  // file, and opening one could connect to a pipe or wake a device.
  if (path.find('\0') != std::string::npos || namesTheDeviceNamespace(path)) return {};
  const std::wstring wide = wideText(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) return {};
  // With the calling thread's token: on a thread from runAsCaller the caller's.
  // A folder does not open without backup semantics, which is refused as a read.
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  // The file checked is the file opened, whatever was swapped in at the path.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return {};
  }
  return CallerFile(HandleToLong(handle));
}

}  // namespace nexgate

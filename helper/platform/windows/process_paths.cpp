#include "helper/platform/process_paths.h"

#include "helper/platform/windows/windows_text.h"

#include <windows.h>

#include <string>

namespace nexgate {

std::optional<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A full buffer means the path was cut off: try a bigger one.
    if (length < buffer.size()) {
      buffer.resize(length);
      return utf8Text(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;  // longer than any path can be
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace nexgate

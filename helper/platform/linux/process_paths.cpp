#include "helper/platform/process_paths.h"

#include <unistd.h>

#include <string>

namespace nexgate {

std::optional<std::string> executablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    const auto used = static_cast<std::size_t>(length);
    // readlink truncates silently: a full buffer may be a cut-off path.
    if (used < buffer.size()) {
      buffer.resize(used);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace nexgate

#include "helper/session/last_error_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nexgate {

void writeLastError(const std::filesystem::path& file, std::string_view text) {
  // Write beside the target and rename over it, so a reader never sees half a message.
  const std::string temporary = file.string() + ".partial";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (descriptor < 0) return;
  bool written = ::fchmod(descriptor, 0644) == 0;
  const char* cursor = text.data();
  std::size_t left = text.size();
  while (written && left > 0) {
    const ssize_t count = ::write(descriptor, cursor, left);
    if (count <= 0) {
      written = false;
      break;
    }
    cursor += count;
    left -= static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
}

void clearLastError(const std::filesystem::path& file) {
  ::unlink(file.c_str());
}

}  // namespace nexgate

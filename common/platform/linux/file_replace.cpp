#include "common/platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace orbiq {

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  const std::string partial = file.string() + ".partial";
  // Created with the final mode: a secret is never readable by others, not even briefly.
  const int descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (descriptor < 0) return false;
  // The umask may have narrowed the mode, and a leftover file keeps its old one.
  bool written = ::fchmod(descriptor, mode) == 0;
  std::size_t offset = 0;
  while (written && offset < content.size()) {
    const ssize_t count = ::write(descriptor, content.data() + offset, content.size() - offset);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) offset += static_cast<std::size_t>(count);
  }
  written = written && ::fsync(descriptor) == 0;
  written = ::close(descriptor) == 0 && written;
  if (written && std::rename(partial.c_str(), file.c_str()) == 0) return true;
  const int error = errno;
  ::unlink(partial.c_str());
  errno = error;
  return false;
}

}  // namespace orbiq

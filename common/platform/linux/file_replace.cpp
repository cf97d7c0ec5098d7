#include "common/platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orbiq {

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  // A name of its own for every write: writers running at once never share a
  // partial file, so none renames another's half-written content into place.
  std::string partial = file.string() + ".partial-XXXXXX";
  // mkostemp creates the file exclusively (a planted symlink is never followed), readable by the owner alone.
  const int descriptor = ::mkostemp(partial.data(), O_CLOEXEC);
  if (descriptor < 0) return false;
  // Only now the final mode, so a secret is never readable by others, not even briefly.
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

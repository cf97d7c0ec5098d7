#include "helper/platform/log_append.h"

#include "helper/platform/linux/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nexgate {
namespace {

// Opens the file for appending; a new file gets exactly 0644 whatever the umask.
int openForAppend(const std::string& path) {
  for (;;) {
    const int existing = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (existing >= 0 || errno != ENOENT) return existing;
    const int created = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (created >= 0) {
      ::fchmod(created, 0644);
      return created;
    }
    if (errno != EEXIST) return created;
    // Another writer created it in between: open that one.
  }
}

}  // namespace

AppendOutcome appendToFile(const std::string& path, std::string_view text) {
  const int fd = openForAppend(path);
  if (fd < 0) return {false, "open " + path + ": " + systemErrorText(errno)};
  AppendOutcome outcome{true, {}};
  const ssize_t written = ::write(fd, text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size())) {
    outcome.error = "write " + path + ": " + (written < 0 ? systemErrorText(errno) : "short write");
  }
  ::close(fd);
  return outcome;
}

}  // namespace nexgate

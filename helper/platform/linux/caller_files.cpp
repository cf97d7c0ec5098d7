#include "helper/platform/caller_files.h"

#include "helper/platform/linux/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace nexgate {
namespace {

bool readable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// Opening by O_PATH has no effect on the file (a FIFO does not block, a device
// does nothing); the type is checked on that handle, and the reopen through
// /proc goes to the same inode, checking read access on it.
CallerFile openChecked(const std::string& path) {
  const int located = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (located < 0) return {};
  CallerFile handle(located);
  struct stat info {};
  if (::fstat(located, &info) != 0 || !readable(info.st_mode)) return {};
  const std::string reopen = "/proc/self/fd/" + std::to_string(located);
  CallerFile file(::open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.isOpen()) return {};
  struct stat opened {};
  if (::fstat(file.descriptor(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
    return {};
  }
  return file;
}

}  // namespace

CallerFile::~CallerFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

CallerFile::CallerFile(CallerFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

CallerFile& CallerFile::operator=(CallerFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

std::ptrdiff_t CallerFile::read(char* buffer, std::size_t capacity, std::string& error) const {
  for (;;) {
    const ssize_t got = ::read(descriptor_, buffer, capacity);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = systemErrorText(errno);
    return -1;
  }
}

CallerFile openCallerFile(const std::string& path) {
  // A NUL inside the path would silently open a different, shorter name.
  if (path.find('\0') != std::string::npos) return {};
  return openChecked(path);
}

}  // namespace nexgate

#include "tools/control_plane/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orbiq::control_plane {

namespace {

[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

void ensureStateFolder(const std::filesystem::path& folder) {
  if (std::filesystem::is_directory(folder)) return;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throwSystemError("cannot create", folder);
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
}

void writeFileReplacing(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  std::filesystem::path temporary = file;
  temporary += ".new";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0) throwSystemError("cannot create", temporary);
  // The umask may have narrowed the mode, and a leftover file keeps its old one.
  bool written = ::fchmod(descriptor, mode) == 0;
  std::size_t offset = 0;
  while (written && offset < content.size()) {
    const ssize_t count = ::write(descriptor, content.data() + offset, content.size() - offset);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) offset += static_cast<std::size_t>(count);
  }
  written = ::fsync(descriptor) == 0 && written;
  ::close(descriptor);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    throwSystemError("cannot write", file);
  }
}

std::optional<std::string> readFileIfPresent(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throwSystemError("cannot open", file);
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(descriptor);
      errno = error;
      throwSystemError("cannot read", file);
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return content;
}

}  // namespace orbiq::control_plane

#include "helper/platform/private_files.h"

#include "helper/platform/linux/owned_fd.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nexgate {
namespace {

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

PrivateFolder createPrivateFolder(const std::string& root, std::string_view prefix, const ChildAccount& owner) {
  std::string pattern = root + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {{}, systemError("create working folder", errno)};
  // The engine may keep its own files there; nobody else may look inside.
  if (::chown(pattern.c_str(), owner.uid, owner.gid) != 0) {
    const int error = errno;
    ::rmdir(pattern.c_str());
    return {{}, systemError("chown " + pattern, error)};
  }
  return {pattern, {}};
}

std::string writePrivateFile(const std::string& path, std::string_view content, const ChildAccount& owner) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError("remove " + path, errno);
  OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return systemError("open " + path, errno);
  if (::fchmod(file.get(), 0600) != 0) return systemError("chmod " + path, errno);
  if (::fchown(file.get(), owner.uid, owner.gid) != 0) return systemError("chown " + path, errno);
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return systemError("write " + path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(file.release()) != 0) return systemError("write " + path, errno);
  return {};
}

}  // namespace nexgate

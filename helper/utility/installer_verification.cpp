#include "helper/utility/installer_verification.h"

#include "common/sha256.h"
#include "common/text.h"
#include "helper/platform/linux/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace nexgate {
namespace {

// Regular files are hashed; a folder opens and then fails to read, as it always did.
bool hashable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace

MaybeFailure verifyInstaller(const std::string& path, std::string_view expectedSha256, std::uint64_t byteLimit) {
  const std::string expected = orbiq::toLowerAscii(orbiq::trimSpace(expectedSha256));
  if (expected.size() != 64) return CodedError(error_code::invalidArgument, "sha256");

  // A NUL inside the path would silently open a different, shorter name.
  if (path.find('\0') != std::string::npos) return CodedError(error_code::invalidArgument, "open installer");
  // The caller names any path and we are root: never open a FIFO (it would hold
  // this thread forever) or a device (opening one can have effects of its own).
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !hashable(before.st_mode)) {
    return CodedError(error_code::invalidArgument, "open installer");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return CodedError(error_code::invalidArgument, "open installer");
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !hashable(opened.st_mode)) {
    ::close(fd);
    return CodedError(error_code::invalidArgument, "open installer");
  }

  orbiq::Sha256 hash;
  std::vector<char> chunk(std::size_t{1} << 20);
  std::uint64_t left = byteLimit;
  while (left > 0) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    const ssize_t got = ::read(fd, chunk.data(), wanted);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Failure::plain("read " + path + ": " + systemErrorText(error));
    }
    hash.update(chunk.data(), static_cast<std::size_t>(got));
    left -= static_cast<std::uint64_t>(got);
  }
  ::close(fd);

  if (hash.finishHex() != expected) return CodedError(error_code::binaryMismatch, "installer hash mismatch");
  return std::nullopt;
}

}  // namespace nexgate

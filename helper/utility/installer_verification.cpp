#include "helper/utility/installer_verification.h"

#include "common/sha256.h"
#include "common/text.h"
#include "helper/platform/linux/system_error_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace nexgate {

MaybeFailure verifyInstaller(const std::string& path, std::string_view expectedSha256, std::uint64_t byteLimit) {
  const std::string expected = orbiq::toLowerAscii(orbiq::trimSpace(expectedSha256));
  if (expected.size() != 64) return CodedError(error_code::invalidArgument, "sha256");

  // A NUL inside the path would silently open a different, shorter name.
  const int fd = path.find('\0') == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return CodedError(error_code::invalidArgument, "open installer");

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

#include "helper/utility/installer_verification.h"

#include "common/sha256.h"
#include "common/text.h"
#include "helper/platform/caller_files.h"
#include "helper/platform/linux/system_error_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace nexgate {

MaybeFailure verifyInstaller(const std::string& path, std::string_view expectedSha256,
                             const std::optional<PeerCredentials>& caller, std::uint64_t byteLimit) {
  const std::string expected = orbiq::toLowerAscii(orbiq::trimSpace(expectedSha256));
  if (expected.size() != 64) return CodedError(error_code::invalidArgument, "sha256");

  // We are root and the caller names the path: read only what the caller could
  // read, and never a FIFO (it would hold this thread) or a device.
  const CallerFile file = openForCaller(path, caller);
  if (!file.isOpen()) return CodedError(error_code::invalidArgument, "open installer");
  const int fd = file.descriptor();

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
      return Failure::plain("read " + path + ": " + systemErrorText(error));
    }
    hash.update(chunk.data(), static_cast<std::size_t>(got));
    left -= static_cast<std::uint64_t>(got);
  }
  if (hash.finishHex() != expected) return CodedError(error_code::binaryMismatch, "installer hash mismatch");
  return std::nullopt;
}

}  // namespace nexgate

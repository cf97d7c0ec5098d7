#include "helper/utility/installer_verification.h"

#include "common/sha256.h"
#include "common/text.h"
#include "helper/platform/caller_files.h"
#include "helper/platform/caller_thread.h"
#include "helper/protocol/echoed_text.h"
#include "helper/utility/caller_turns.h"

#include <algorithm>
#include <vector>

namespace nexgate {
namespace {

// A sparse file of the full length costs its owner nothing and the helper over
// a second of hashing per request; one caller may hold many connections.
CallerTurns& verificationTurns() {
  static CallerTurns turns(2);
  return turns;
}

MaybeFailure compareHash(const CallerFile& file, const std::string& path, const std::string& expected,
                         std::uint64_t byteLimit) {
  orbiq::Sha256 hash;
  std::vector<char> chunk(std::size_t{1} << 20);
  std::uint64_t left = byteLimit;
  while (left > 0) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    std::string error;
    const std::ptrdiff_t got = file.read(chunk.data(), wanted, error);
    if (got == 0) break;
    if (got < 0) return Failure::plain("read " + echoedText(path) + ": " + error);
    hash.update(chunk.data(), static_cast<std::size_t>(got));
    left -= static_cast<std::uint64_t>(got);
  }
  if (hash.finishHex() != expected) return CodedError(error_code::binaryMismatch, "installer hash mismatch");
  return std::nullopt;
}

}  // namespace

MaybeFailure verifyInstaller(const std::string& path, std::string_view expectedSha256,
                             const std::optional<PeerCredentials>& caller, std::uint64_t byteLimit) {
  const std::string expected = orbiq::toLowerAscii(orbiq::trimSpace(expectedSha256));
  if (expected.size() != 64) return CodedError(error_code::invalidArgument, "sha256");

  const CallerTurns::Turn turn = verificationTurns().take(caller ? caller->uid : helperUserNumber());
  // We are root and the caller names the path: open and read only as the
  // caller could, and never a FIFO (it would hold the thread) or a device.
  // The refusal stands when the thread could not become the caller.
  MaybeFailure outcome = CodedError(error_code::invalidArgument, "open installer");
  runAsCaller(caller, [&] {
    const CallerFile file = openCallerFile(path);
    if (file.isOpen()) outcome = compareHash(file, path, expected, byteLimit);
  });
  return outcome;
}

}  // namespace nexgate

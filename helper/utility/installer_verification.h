#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/protocol/outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nexgate {

// Only this much of an installer is hashed (512 MiB); a longer file cannot match.
inline constexpr std::uint64_t installerHashLimit = 536'870'912;

// Checks that the file's SHA-256 (of at most byteLimit leading bytes) equals the
// expected hexadecimal text, which may carry surrounding white space and capitals.
// The file is opened and read as the caller could (nullopt: as the helper
// itself), on a thread of the lowest CPU priority; one check runs at a time per
// caller and two at most overall, the others wait their turn.
MaybeFailure verifyInstaller(const std::string& path, std::string_view expectedSha256,
                             const std::optional<PeerCredentials>& caller = std::nullopt,
                             std::uint64_t byteLimit = installerHashLimit);

}  // namespace nexgate

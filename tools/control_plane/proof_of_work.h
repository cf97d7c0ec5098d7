#pragma once

#include <string_view>

namespace orbiq::control_plane {

// The proof of work a client attaches to sign-in requests: SHA-256 over
// UTF-8(challenge + ":" + nonce) must start with at least `difficulty` zero
// bits, and the nonce must be a decimal number written without sign or
// leading zeros (so that one number has exactly one valid spelling).
bool proofMeetsDifficulty(std::string_view challenge, std::string_view nonce, int difficulty);

}  // namespace orbiq::control_plane

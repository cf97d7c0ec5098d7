#include "tools/control_plane/proof_of_work.h"

#include "common/sha256.h"

#include <string>

namespace orbiq::control_plane {

namespace {

// Longer nonces than this are beyond any search a client makes.
constexpr std::size_t longestNonce = 19;

bool isCanonicalDecimal(std::string_view text) {
  if (text.empty() || text.size() > longestNonce) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
  }
  return true;
}

// Counted on the hexadecimal form: four bits a digit, so the count is the same as over the bytes.
int leadingZeroBits(std::string_view hexDigest) {
  int bits = 0;
  for (const char digit : hexDigest) {
    const int value = digit <= '9' ? digit - '0' : digit - 'a' + 10;
    if (value != 0) {
      for (int mask = 8; (value & mask) == 0; mask >>= 1) ++bits;
      return bits;
    }
    bits += 4;
  }
  return bits;
}

}  // namespace

bool proofMeetsDifficulty(std::string_view challenge, std::string_view nonce, int difficulty) {
  if (!isCanonicalDecimal(nonce)) return false;
  std::string input(challenge);
  input += ':';
  input += nonce;
  return leadingZeroBits(sha256Hex(input)) >= difficulty;
}

}  // namespace orbiq::control_plane

#include "tools/control_plane/random_text.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace orbiq::control_plane {

namespace {

std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random generator failed");
  }
  return bytes;
}

}  // namespace

std::string randomHex(std::size_t byteCount) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(byteCount * 2);
  for (const unsigned char byte : randomBytes(byteCount)) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::string randomUrlSafeToken(std::size_t byteCount) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::vector<unsigned char> bytes = randomBytes(byteCount);
  std::string text;
  unsigned bits = 0;
  int pending = 0;
  for (const unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      text += alphabet[(bits >> pending) & 0x3F];
    }
  }
  if (pending > 0) text += alphabet[(bits << (6 - pending)) & 0x3F];
  return text;
}

std::string newRequestId() { return "req-" + randomHex(8); }

}  // namespace orbiq::control_plane

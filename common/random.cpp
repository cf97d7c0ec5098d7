#include "common/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace orbiq {

std::string secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the secure random generator failed");
  }
  return bytes;
}

std::string secureRandomHex(std::size_t byteCount) {
  static constexpr char digits[] = "0123456789abcdef";
  const std::string bytes = secureRandomBytes(byteCount);
  std::string text;
  text.reserve(byteCount * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += digits[value >> 4];
    text += digits[value & 0x0F];
  }
  return text;
}

}  // namespace orbiq

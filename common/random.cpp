#include "common/random.h"

#include "common/hex.h"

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

std::string secureRandomHex(std::size_t byteCount) { return lowerHex(secureRandomBytes(byteCount)); }

}  // namespace orbiq

/*
 * Draws random bytes from the system's preferred CNG generator, as raw bytes or as hexadecimal
 * text.
 */
#include "common/random.h"

#include "common/hex.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <stdexcept>

namespace orbiq {

std::string secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  auto* next = reinterpret_cast<unsigned char*>(bytes.data());
  while (count > 0) {
    // The generator takes a 32-bit length, so larger counts are filled in chunks; a count of 0
    // gives an empty string.
    const ULONG chunk = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, next, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      throw std::runtime_error("the secure random generator failed");
    }
    next += chunk;
    count -= chunk;
  }
  return bytes;
}

std::string secureRandomHex(std::size_t byteCount) { return lowerHex(secureRandomBytes(byteCount)); }

}  // namespace orbiq

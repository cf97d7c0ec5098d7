#pragma once

#include <cstddef>
#include <string>

namespace orbiq {

// Bytes from the cryptographically secure generator (OpenSSL); throws
// std::runtime_error if it cannot deliver.
std::string secureRandomBytes(std::size_t count);

// That many random bytes as lower-case hexadecimal, two digits each.
std::string secureRandomHex(std::size_t byteCount);

}  // namespace orbiq

#pragma once

#include <cstddef>
#include <string>

namespace orbiq::control_plane {

// An opaque token: that many random bytes in unpadded base64url, safe in URLs and headers.
std::string randomUrlSafeToken(std::size_t byteCount);

// "req-" and 16 hexadecimal digits, naming one answer in logs and error bodies.
std::string newRequestId();

}  // namespace orbiq::control_plane

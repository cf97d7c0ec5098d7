#include "tools/control_plane/random_text.h"

#include "common/base64.h"
#include "common/random.h"

namespace orbiq::control_plane {

std::string randomUrlSafeToken(std::size_t byteCount) {
  std::string token = base64Encode(secureRandomBytes(byteCount), Base64Alphabet::urlSafe);
  while (!token.empty() && token.back() == '=') token.pop_back();
  return token;
}

std::string newRequestId() { return "req-" + secureRandomHex(8); }

}  // namespace orbiq::control_plane

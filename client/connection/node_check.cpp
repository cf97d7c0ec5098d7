#include "client/connection/engine_config_builder.h"

#include "common/base64.h"
#include "common/endpoint.h"
#include "common/text_pattern.h"

#include <string_view>

namespace orbiq::connection {
namespace {

constexpr std::string_view shadowsocksMethod = "2022-blake3-aes-256-gcm";
constexpr std::size_t keyBytes = 32;

// Each key is the Base64 of 32 bytes; the helper checks the same pattern.
const TextPattern& keyPattern() {
  static const TextPattern pattern("^[A-Za-z0-9+/]{43}=$");
  return pattern;
}

bool isKey(std::string_view part) {
  if (!keyPattern().matchesWhole(part)) return false;
  const auto bytes = base64Decode(part);
  return bytes && bytes->size() == keyBytes;
}

// One key, or two joined by ":" (the multi-user form).
bool isPassword(std::string_view password) {
  const std::size_t colon = password.find(':');
  if (colon == std::string_view::npos) return isKey(password);
  return isKey(password.substr(0, colon)) && isKey(password.substr(colon + 1));
}

}  // namespace

bool EngineConfigBuilder::acceptNode(const Node& node) {
  return node.method == shadowsocksMethod && IpAddress::parse(node.server).has_value() && node.port >= 1 &&
         node.port <= 65535 && isPassword(node.password);
}

}  // namespace orbiq::connection

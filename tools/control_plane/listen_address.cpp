#include "tools/control_plane/listen_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace orbiq::control_plane {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
  ListenAddress address;
  std::string_view ipText = text;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    ipText = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port > 65535) {
      return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(port);
  }
  // inet_pton alone accepts only the dotted-quad form, which is what is wanted.
  address.ip = std::string(ipText);
  in_addr parsed{};
  if (inet_pton(AF_INET, address.ip.c_str(), &parsed) != 1) return std::nullopt;
  return address;
}

std::string toString(const ListenAddress& address) { return address.ip + ":" + std::to_string(address.port); }

}  // namespace orbiq::control_plane

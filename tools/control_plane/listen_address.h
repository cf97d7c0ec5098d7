#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

// An IPv4 address and TCP port to accept HTTPS on; port 0 lets the system choose.
struct ListenAddress {
  std::string ip;
  std::uint16_t port = 443;

  bool operator==(const ListenAddress&) const = default;
};

// "127.0.0.2" or "127.0.0.2:8443"; none for anything else (names, IPv6, bad ports).
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// "127.0.0.2:443".
std::string toString(const ListenAddress& address);

}  // namespace orbiq::control_plane

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

namespace orbiq {

// An IPv4 or IPv6 address. IPv4-mapped IPv6 addresses are kept as IPv6 unless
// unmapped explicitly, so callers decide which form they mean.
class IpAddress {
 public:
  enum class Family { v4, v6 };

  static std::optional<IpAddress> parse(std::string_view text);
  static IpAddress fromV4(const std::array<std::uint8_t, 4>& bytes);
  static IpAddress fromV6(const std::array<std::uint8_t, 16>& bytes);
  // nullopt for families other than AF_INET and AF_INET6.
  static std::optional<IpAddress> fromSocketAddress(const sockaddr* address);

  Family family() const { return family_; }
  bool isV4() const { return family_ == Family::v4; }
  bool isV4Mapped() const;
  // The IPv4 address inside an IPv4-mapped IPv6 address; the address itself otherwise.
  IpAddress unmapped() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }  // IPv4 in the first four

  // Dotted form for IPv4, canonical RFC 5952 form for IPv6.
  std::string text() const;

  // The socket address of this address and a port, ready for connect or bind.
  struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  };
  SocketAddress socketAddress(std::uint16_t port) const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;

 private:
  Family family_ = Family::v4;
  std::array<std::uint8_t, 16> bytes_{};
};

// host ":" port, with the host in square brackets when it contains a colon.
std::string joinHostPort(std::string_view host, std::string_view port);
std::string joinHostPort(std::string_view host, int port);

}  // namespace orbiq

#pragma once

#include "common/endpoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Address literals, prefixes and endpoints as the whitelist reads them.
namespace nexgate::validation {

// An IPv4 or IPv6 literal without a zone.
std::optional<orbiq::IpAddress> parseIpLiteral(std::string_view text);

struct IpPrefix {
  orbiq::IpAddress address;  // as written; IPv4-mapped stays IPv6
  unsigned bits = 0;
};

// address "/" length, the length in plain decimal (no sign, no leading zero)
// within the address family's width.
std::optional<IpPrefix> parsePrefix(std::string_view text);

// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or fc00::/7; IPv4-mapped addresses
// are judged as the IPv4 address inside.
bool isPrivateAddress(const orbiq::IpAddress& address);

// The endpoint text a node list entry normalises to: IPv4-mapped reduced,
// IPv6 in brackets.
std::string endpointText(const orbiq::IpAddress& address, std::int64_t port);

}  // namespace nexgate::validation

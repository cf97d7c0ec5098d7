#pragma once

#include "common/endpoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A node list entry taken apart: "host:port" or "[v6]:port", the host an IP
// literal (an IPv6 one may carry a zone), the port 1..65535.
struct NodeEndpoint {
  orbiq::IpAddress address;  // as written; IPv4-mapped stays IPv6
  std::string_view zone;     // empty when none
  unsigned port = 0;
};
std::optional<NodeEndpoint> parseNodeEndpoint(std::string_view text);

// An address, IPv4-mapped reduced, with a port or 0: two keys are equal exactly
// when the normalised texts of their endpoints (or addresses) are, so sets of
// them stand in for sets of those texts without writing any text.
struct AddressKey {
  // The sixteen address bytes as two words, then the family and the port:
  // three whole-word comparisons order two keys.
  std::uint64_t head = 0;
  std::uint64_t rest = 0;
  std::uint64_t familyAndPort = 0;
  friend auto operator<=>(const AddressKey&, const AddressKey&) = default;
};
AddressKey addressKey(const orbiq::IpAddress& address, unsigned port = 0);
// The key of the address alone, as addressKey(address) gives it.
inline AddressKey withoutPort(const AddressKey& key) {
  return AddressKey{key.head, key.rest, key.familyAndPort & ~std::uint64_t{0xFFFFFFFF}};
}

// Keys taken from the request once, then only looked up: open addressing in
// one allocation for all the nodes, at most half full.
class AddressKeySet {
 public:
  AddressKeySet() = default;
  explicit AddressKeySet(const std::vector<AddressKey>& keys);
  bool contains(const AddressKey& key) const;

 private:
  std::size_t slotOf(const AddressKey& key) const;
  std::vector<AddressKey> slots_;  // empty ones hold emptySlot
};

}  // namespace nexgate::validation

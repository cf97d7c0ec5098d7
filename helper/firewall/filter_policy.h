#pragma once

#include "common/endpoint.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nexgate {

// The kill switch as plain data: which rules an armed set holds, in the order
// they are added. No I/O here; the backends turn these records into rules.

enum class FilterLayer { v4, v6 };
enum class FilterAction { permit, block };

// The engine's sockets: by user id when it runs as its own user, else by group id.
// On Windows by the application id of the program file at path.
struct EngineProgram {
  bool byUser = false;
  std::uint32_t uid = 0;
  std::uint32_t gid = 20913;
  std::string path;
  friend bool operator==(const EngineProgram&, const EngineProgram&) = default;
};
struct RemotePrefix {
  orbiq::IpAddress address;
  unsigned length = 0;
  friend bool operator==(const RemotePrefix&, const RemotePrefix&) = default;
};
struct InterfaceIndex {
  unsigned index = 0;
  friend bool operator==(const InterfaceIndex&, const InterfaceIndex&) = default;
};
using FilterCondition = std::variant<std::monostate, EngineProgram, RemotePrefix, InterfaceIndex>;

// A permit of this flag cannot be overridden by a lower-priority block.
inline constexpr std::uint32_t clearActionRightFlag = 8;

namespace filter_weight {
inline constexpr std::uint8_t block = 1;
inline constexpr std::uint8_t passPrefix = 8;
inline constexpr std::uint8_t allowAddress = 12;
inline constexpr std::uint8_t engine = 14;
inline constexpr std::uint8_t interface = 15;
}  // namespace filter_weight

struct FilterRule {
  std::string name;  // "tun-block", "tun-engine", "tun-allow" or "tun-iface"
  FilterLayer layer = FilterLayer::v4;
  FilterCondition condition;
  FilterAction action = FilterAction::block;
  std::uint8_t weight = 0;  // higher weights decide first
  std::uint32_t flags = 0;

  friend bool operator==(const FilterRule&, const FilterRule&) = default;
};

// Loopback always; the private, link-local and unique-local ranges unless the LAN is blocked.
std::vector<RemotePrefix> passPrefixes(bool blockLan);

struct V4AddressMask {
  std::uint32_t address = 0;  // first address byte most significant
  std::uint32_t mask = 0;
  friend bool operator==(const V4AddressMask&, const V4AddressMask&) = default;
};
// The address as a number and the mask of the prefix length (0 for length 0).
// Inline: the Windows filter descriptions in the platform layer use it too.
inline V4AddressMask v4Mask(const orbiq::IpAddress& address, unsigned length) {
  const auto& bytes = address.bytes();
  const std::uint32_t number = (std::uint32_t{bytes[0]} << 24U) | (std::uint32_t{bytes[1]} << 16U) |
                               (std::uint32_t{bytes[2]} << 8U) | std::uint32_t{bytes[3]};
  // Shifting a 32-bit value by 32 is undefined, hence the explicit zero.
  const std::uint32_t mask = length == 0 ? 0U : (length >= 32 ? ~0U : ~0U << (32U - length));
  return V4AddressMask{number, mask};
}

// Every rule of a freshly armed set, in the order of addition.
std::vector<FilterRule> filterSet(const std::vector<orbiq::IpAddress>& allowList, bool blockLan,
                                  const std::optional<EngineProgram>& engine);

// The tunnel-interface permission for both layers (empty for index 0).
std::vector<FilterRule> interfaceRules(unsigned interfaceIndex);

// Resolves a host name to addresses; empty on any failure.
using HostLookup = std::function<std::vector<orbiq::IpAddress>(const std::string& host)>;

// The system resolver with a 1.2 s limit, IPv4-mapped addresses reduced.
std::vector<orbiq::IpAddress> lookupIPs(const std::string& host);

// The IP literals among the node texts ("1.2.3.4:443", "[2001:db8::5]:443") and
// every address of the brand hosts, looked up in parallel. No repeats, no order.
std::vector<orbiq::IpAddress> collectAllowIPs(const std::vector<std::string>& nodes,
                                              const std::vector<std::string>& brandHosts,
                                              const HostLookup& lookup);

// Fresh addresses; when the lookups brought nothing beyond the nodes, the
// previous non-node addresses are carried forward.
std::vector<orbiq::IpAddress> mergeAllows(const std::vector<orbiq::IpAddress>& previous,
                                          const std::vector<std::string>& nodes,
                                          const std::vector<std::string>& brandHosts,
                                          const HostLookup& lookup);

}  // namespace nexgate

#include "helper/firewall/filter_policy.h"

#include "helper/platform/name_resolution.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

// gcc 12 at -O2 (the Windows build) takes the engine path inside a condition
// that holds another alternative for uninitialised when the rule is destroyed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nexgate {

using orbiq::IpAddress;

namespace {

RemotePrefix prefix(std::string_view address, unsigned length) {
  return RemotePrefix{*IpAddress::parse(address), length};
}

FilterLayer layerOf(const IpAddress& address) { return address.isV4() ? FilterLayer::v4 : FilterLayer::v6; }

unsigned fullLength(const IpAddress& address) { return address.isV4() ? 32U : 128U; }

FilterRule rule(const char* name, FilterLayer layer, FilterCondition condition, FilterAction action,
                std::uint8_t weight, std::uint32_t flags = 0) {
  return FilterRule{name, layer, std::move(condition), action, weight, flags};
}

// Node texts must carry a port, as "host:port" or "[v6]:port".
std::optional<std::string_view> hostOf(std::string_view text) {
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    return text.substr(1, close - 1);
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return text.substr(0, colon);
}

// Keyed by text so that each address appears once.
using AddressSet = std::map<std::string, IpAddress>;

void insert(AddressSet& set, const IpAddress& address) {
  const IpAddress reduced = address.unmapped();
  set.emplace(reduced.text(), reduced);
}

AddressSet nodeAddresses(const std::vector<std::string>& nodes) {
  AddressSet set;
  for (const auto& node : nodes) {
    const auto host = hostOf(node);
    if (!host) continue;
    if (const auto address = IpAddress::parse(*host)) insert(set, *address);
  }
  return set;
}

std::vector<IpAddress> values(const AddressSet& set) {
  std::vector<IpAddress> result;
  result.reserve(set.size());
  for (const auto& [text, address] : set) result.push_back(address);
  return result;
}

}  // namespace

std::vector<RemotePrefix> passPrefixes(bool blockLan) {
  std::vector<RemotePrefix> prefixes{prefix("127.0.0.0", 8), prefix("::1", 128)};
  if (!blockLan) {
    prefixes.push_back(prefix("10.0.0.0", 8));
    prefixes.push_back(prefix("172.16.0.0", 12));
    prefixes.push_back(prefix("192.168.0.0", 16));
    prefixes.push_back(prefix("169.254.0.0", 16));
    prefixes.push_back(prefix("fc00::", 7));
    prefixes.push_back(prefix("fe80::", 10));
  }
  return prefixes;
}

std::vector<FilterRule> filterSet(const std::vector<IpAddress>& allowList, bool blockLan,
                                  const std::optional<EngineProgram>& engine) {
  std::vector<FilterRule> rules;
  for (const auto layer : {FilterLayer::v4, FilterLayer::v6})
    rules.push_back(rule("tun-block", layer, std::monostate{}, FilterAction::block, filter_weight::block));
  if (engine) {
    for (const auto layer : {FilterLayer::v4, FilterLayer::v6})
      rules.push_back(rule("tun-engine", layer, *engine, FilterAction::permit, filter_weight::engine,
                           clearActionRightFlag));
  }
  for (const auto& pass : passPrefixes(blockLan))
    rules.push_back(rule("tun-allow", layerOf(pass.address), pass, FilterAction::permit, filter_weight::passPrefix));
  for (const auto& allowed : allowList) {
    const IpAddress address = allowed.unmapped();
    rules.push_back(rule("tun-allow", layerOf(address), RemotePrefix{address, fullLength(address)},
                         FilterAction::permit, filter_weight::allowAddress));
  }
  return rules;
}

std::vector<FilterRule> interfaceRules(unsigned interfaceIndex) {
  std::vector<FilterRule> rules;
  if (interfaceIndex == 0) return rules;
  for (const auto layer : {FilterLayer::v4, FilterLayer::v6})
    rules.push_back(rule("tun-iface", layer, InterfaceIndex{interfaceIndex}, FilterAction::permit,
                         filter_weight::interface));
  return rules;
}

std::vector<IpAddress> lookupIPs(const std::string& host) {
  const ResolveOutcome outcome = resolveHostWithin(host, std::chrono::milliseconds(1200), LookupOwner::killSwitch());
  std::vector<IpAddress> result;
  if (!outcome.error.empty()) return result;
  for (const auto& address : outcome.addresses) result.push_back(address.unmapped());
  return result;
}

std::vector<IpAddress> collectAllowIPs(const std::vector<std::string>& nodes,
                                       const std::vector<std::string>& brandHosts, const HostLookup& lookup) {
  AddressSet set = nodeAddresses(nodes);
  std::mutex mutex;
  {
    std::vector<std::jthread> lookups;
    lookups.reserve(brandHosts.size());
    for (const auto& host : brandHosts) {
      lookups.emplace_back([&set, &mutex, &lookup, host] {
        const auto found = lookup(host);
        const std::lock_guard lock(mutex);
        for (const auto& address : found) insert(set, address);
      });
    }
  }  // the jthreads join here
  return values(set);
}

std::vector<IpAddress> mergeAllows(const std::vector<IpAddress>& previous, const std::vector<std::string>& nodes,
                                   const std::vector<std::string>& brandHosts, const HostLookup& lookup) {
  const auto fresh = collectAllowIPs(nodes, brandHosts, lookup);
  const AddressSet nodeSet = nodeAddresses(nodes);
  AddressSet result;
  bool onlyNodes = true;
  for (const auto& address : fresh) {
    insert(result, address);
    if (!nodeSet.contains(address.text())) onlyNodes = false;
  }
  // Lookups often fail while the previous set still blocks DNS: keep what they found before.
  if (onlyNodes) {
    for (const auto& address : previous) {
      if (!nodeSet.contains(address.unmapped().text())) insert(result, address);
    }
  }
  return values(result);
}

}  // namespace nexgate

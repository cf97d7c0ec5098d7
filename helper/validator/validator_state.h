#pragma once

#include "common/json_tree.h"
#include "common/text_pattern.h"
#include "helper/validator/address_rules.h"
#include "helper/validator/tag_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nexgate::validation {

// Hashing that lets string_view look up std::string keys without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The fixed patterns, compiled once for the life of the process.
struct Patterns {
  orbiq::TextPattern brandHost{R"(^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$)"};
  orbiq::TextPattern interfaceName{R"(^[A-Za-z0-9_-]{1,32}$)"};
  orbiq::TextPattern duration{R"(^[0-9]{1,4}(ms|s|m|h)$)"};
  // Tags and passwords are read in text_forms.h.
};
const Patterns& patterns();

inline constexpr std::string_view allowedRuleSetTags[] = {"geosite-cn", "geoip-cn"};

struct Group {
  const orbiq::json::Value* object;
  TagKind kind;  // urltest or selector
};

// The working state of one validation run.
struct Validator {
  bool ruleMode = false;
  // The nodes without a zone: no outbound server or excluded route can carry one.
  AddressKeySet nodeEndpoints;
  AddressKeySet nodeAddresses;
  TextSet brandHosts;  // lower case
  TagTable tags;  // inbound and outbound tags
  std::size_t directOutbounds = 0;
  std::vector<Group> groups;  // document order
  TextSet ruleSets;           // declared by route.rule_set
  TextSet dnsTags;
  TextSet directDnsTags;
  std::size_t remoteDnsServers = 0;
  std::string interfaceName;

  bool isProxyOutbound(std::string_view tag) const {
    const TagKind* found = tags.find(tag);
    return found != nullptr && (*found == TagKind::node || *found == TagKind::urltest || *found == TagKind::selector);
  }
};

}  // namespace nexgate::validation

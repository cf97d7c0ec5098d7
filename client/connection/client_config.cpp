/*
 * Turns the control plane's JSON document into a ClientConfig and a Node back into JSON.
 * ClientConfig::parse walks the top-level members and hands each one to a small reader that either
 * falls back to an empty or default value, or throws ClientConfigFormatError. The strict checks
 * cover the document itself, the entries of "nodes" and "groups", "rules"."version" and the
 * contents of "hosts"; a wrong type elsewhere counts as absent. The result is built in a local
 * object, so a throw never hands the caller a half-filled configuration.
 */
#include "client/connection/client_config.h"

#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace orbiq::connection {
namespace {

using nlohmann::json;

constexpr int minRefreshSeconds = 60;
constexpr int maxRefreshSeconds = 3600;

// The pointer refers into the given object and is valid only while that object lives unchanged. A
// member that is present but null gives a pointer to a JSON null, not nullptr, so callers still
// have to test the type.
const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Absent, null and wrongly typed members all become empty text; a caller cannot tell them from a
// member that really is "".
std::string textOr(const json& object, const char* name) {
  const json* value = member(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Decimal digits with an optional minus sign, nothing else. Values beyond the
// 64-bit range saturate: they are integers, just out of every useful range.
std::optional<std::int64_t> integerInText(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail. On overflow it still
  // moves past all the digits, which is why the end check comes first: twenty nines saturate, but
  // twenty nines followed by "x" are rejected.
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (stop != end || text.empty()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    return text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// A JSON integer, or text holding one. A number with a fraction or an exponent
// was written as a float and is not an integer, even when its value is whole.
std::optional<std::int64_t> integerOf(const json* value) {
  if (value == nullptr) return std::nullopt;
  // This test must precede is_number_integer(), which is also true for unsigned values. Read
  // directly as signed, 9223372036854775808 would turn negative; here it is held to
  // 9223372036854775807.
  if (value->is_number_unsigned()) {
    const auto unsignedValue = value->get<std::uint64_t>();
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(unsignedValue, limit));
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_string()) return integerInText(value->get_ref<const std::string&>());
  return std::nullopt;
}

// Returns the same entry it was given, so the check can wrap an argument in place. A third node
// written as text raises "nodes[2] must be an object".
const json& strictObjectEntry(const json& entry, const char* list, std::size_t index) {
  if (!entry.is_object()) {
    throw ClientConfigFormatError(std::string(list) + "[" + std::to_string(index) + "] must be an object");
  }
  return entry;
}

Node nodeFrom(const json& object) {
  Node node;
  node.id = textOr(object, "id");
  node.name = textOr(object, "name");
  node.region = textOr(object, "region");
  node.flag = textOr(object, "flag");
  node.groupId = textOr(object, "group_id");
  node.server = textOr(object, "server");
  node.method = textOr(object, "method");
  node.password = textOr(object, "password");
  // Both 8388 and "8388" give 8388. A port that is missing or no integer, such as 8388.5, becomes
  // 0.
  node.port = integerOf(member(object, "port")).value_or(0);
  const json* ipv6 = member(object, "ipv6");
  // Three states are kept apart: true, false and not stated. toJson() relies on this to leave the
  // member out when it was never given.
  if (ipv6 != nullptr && ipv6->is_boolean()) node.ipv6 = ipv6->get<bool>();
  return node;
}

// A reference needs both its address and its hash; with either one missing or not text, the whole
// rule set counts as absent. Lower-casing lets hashes that differ only in letter case compare
// equal.
std::optional<RuleSetRef> ruleSetFrom(const json& rules, const char* name) {
  const json* ref = member(rules, name);
  if (ref == nullptr || !ref->is_object()) return std::nullopt;
  const json* url = member(*ref, "url");
  const json* sha256 = member(*ref, "sha256");
  if (url == nullptr || !url->is_string() || sha256 == nullptr || !sha256->is_string()) return std::nullopt;
  return RuleSetRef{url->get<std::string>(), toLowerAscii(sha256->get_ref<const std::string&>())};
}

void readRules(const json& rules, ClientConfig& config) {
  // The version is checked but not stored; it stays reachable through config.document. A number
  // here rejects the entire configuration, whereas a malformed rule set below is merely dropped.
  if (const json* version = member(rules, "version");
      version != nullptr && !version->is_string() && !version->is_null()) {
    throw ClientConfigFormatError("rules.version must be text or null");
  }
  config.geositeCn = ruleSetFrom(rules, "geosite_cn");
  config.geoipCn = ruleSetFrom(rules, "geoip_cn");
}

// Null means the same as absent for both members. Any other wrong type throws, and one bad backup
// discards the whole list rather than being skipped, so a hint never holds only part of what was
// sent.
BrandHostsHint hostsFrom(const json& hosts) {
  BrandHostsHint hint;
  if (const json* primary = member(hosts, "primary"); primary != nullptr && !primary->is_null()) {
    if (!primary->is_string()) throw ClientConfigFormatError("hosts.primary must be text or null");
    hint.primary = primary->get<std::string>();
  }
  if (const json* backups = member(hosts, "backups"); backups != nullptr && !backups->is_null()) {
    if (!backups->is_array()) throw ClientConfigFormatError("hosts.backups must be null or a list of texts");
    for (std::size_t i = 0; i < backups->size(); ++i) {
      const json& backup = (*backups)[i];
      if (!backup.is_string()) {
        throw ClientConfigFormatError("hosts.backups[" + std::to_string(i) + "] must be text");
      }
      hint.backups.push_back(backup.get<std::string>());
    }
  }
  return hint;
}

// The clamp runs on the 64-bit value before the narrowing to int, so even a saturated number
// cannot wrap. 5 gives 60, "900" gives 900 and 86400 gives 3600; 12.5 or a missing member gives
// the default of 600.
int refreshSecondsFrom(const json* value) {
  const auto seconds = integerOf(value);
  if (!seconds) return ClientConfig::defaultRefreshSeconds;
  return static_cast<int>(std::clamp<std::int64_t>(*seconds, minRefreshSeconds, maxRefreshSeconds));
}

}  // namespace

// Writes the parsed values, not the received text: a port that came as "8388" leaves as the number
// 8388, and text members that were missing appear as "".
nlohmann::json Node::toJson() const {
  json object = {{"id", id},         {"name", name},     {"region", region},
                 {"flag", flag},     {"group_id", groupId}, {"server", server},
                 {"port", port},     {"method", method},    {"password", password}};
  if (ipv6) object["ipv6"] = *ipv6;
  return object;
}

ClientConfig ClientConfig::parse(const nlohmann::json& object) {
  if (!object.is_object()) throw ClientConfigFormatError("client configuration must be a JSON object");
  ClientConfig config;
  config.version = textOr(object, "version");

  if (const json* nodes = member(object, "nodes"); nodes != nullptr && nodes->is_array()) {
    for (std::size_t i = 0; i < nodes->size(); ++i) {
      // Order and duplicates are kept as received. One entry that is not an object fails the whole
      // parse, while a "nodes" member that is not a list just leaves the vector empty.
      config.nodes.push_back(nodeFrom(strictObjectEntry((*nodes)[i], "nodes", i)));
    }
  }
  if (const json* groups = member(object, "groups"); groups != nullptr && groups->is_array()) {
    for (std::size_t i = 0; i < groups->size(); ++i) {
      const json& group = strictObjectEntry((*groups)[i], "groups", i);
      config.groups.push_back(NodeGroup{textOr(group, "id"), textOr(group, "name")});
    }
  }
  if (const json* rules = member(object, "rules"); rules != nullptr && rules->is_object()) {
    readRules(*rules, config);
  }
  if (const json* dns = member(object, "dns"); dns != nullptr && dns->is_object()) {
    config.dnsRemote = textOr(*dns, "remote");
    config.dnsDirect = textOr(*dns, "direct");
  }
  if (const json* hosts = member(object, "hosts"); hosts != nullptr && hosts->is_object()) {
    config.hosts = hostsFrom(*hosts);
  }
  if (const json* entitlement = member(object, "entitlement"); entitlement != nullptr && entitlement->is_object()) {
    // Kept as raw JSON; ConfigStore::entitlement() interprets it on demand. Without the member the
    // field keeps its default, JSON null.
    config.entitlement = *entitlement;
  }
  config.refreshSeconds = refreshSecondsFrom(member(object, "refresh_sec"));
  if (const json* serverTime = member(object, "server_time"); serverTime != nullptr && serverTime->is_string()) {
    config.serverTime = serverTime->get<std::string>();
  }
  // The copy includes members that are not read above. ConfigStore writes this document to its
  // cache and passes it through parse() again on load, so cached and fetched configurations take
  // the same path.
  config.document = object;
  return config;
}

}  // namespace orbiq::connection

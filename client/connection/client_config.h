#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbiq::connection {

// One proxy node of the client configuration.
struct Node {
  std::string id;
  std::string name;
  std::string region;
  std::string flag;
  std::string groupId;   // "group_id"
  std::string server;    // IP address text
  std::string method;
  std::string password;  // one or two Base64 keys joined by ":"
  std::int64_t port = 0;
  std::optional<bool> ipv6;

  // The node as JSON with the same members ("ipv6" only when present).
  nlohmann::json toJson() const;
};

struct NodeGroup {
  std::string id;
  std::string name;
};

struct RuleSetRef {
  std::string url;
  std::string sha256;  // lower-cased
};

struct BrandHostsHint {
  std::optional<std::string> primary;
  std::vector<std::string> backups;
};

// A member read strictly had the wrong JSON type: the whole document is unreadable.
class ClientConfigFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The client configuration from the control plane. Every member is optional and
// a member of the wrong type counts as absent, except the few read strictly.
struct ClientConfig {
  static constexpr int defaultRefreshSeconds = 600;

  std::string version;
  std::vector<Node> nodes;
  std::vector<NodeGroup> groups;
  std::optional<RuleSetRef> geositeCn;  // "rules"."geosite_cn"
  std::optional<RuleSetRef> geoipCn;    // "rules"."geoip_cn"
  std::string dnsRemote;                // "dns"."remote"
  std::string dnsDirect;                // "dns"."direct"
  BrandHostsHint hosts;                 // empty when "hosts" is absent
  nlohmann::json entitlement;           // the "entitlement" object as received, or null
  int refreshSeconds = defaultRefreshSeconds;  // clamped to 60..3600
  std::optional<std::string> serverTime;
  nlohmann::json document;              // the whole object exactly as received

  // Throws ClientConfigFormatError when a strictly read member has the wrong type.
  static ClientConfig parse(const nlohmann::json& object);
};

}  // namespace orbiq::connection

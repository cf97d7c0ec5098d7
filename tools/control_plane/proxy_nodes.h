#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orbiq::control_plane {

// One proxy server as the client configuration lists it.
struct ProxyNode {
  std::string id;
  std::string name;
  std::string region;  // two-letter code
  std::string flag;    // overrides the region for display; may be empty
  std::string groupId;
  std::string server;  // IP address text
  int port = 0;
  std::string method;
  std::string password;      // one Base64 key, or two joined by ":"
  std::optional<bool> ipv6;  // left out of the document when none
  bool free = false;         // also open to today's free time
};

struct NodeGroup {
  std::string id;
  std::string name;
};

// Every node and group there is; which nodes a user gets is decided per request.
struct NodeCatalogue {
  std::vector<ProxyNode> nodes;
  std::vector<NodeGroup> groups;
};

// {"nodes": [...], "groups"?: [...]} as /__dev/nodes takes it. Only the shape is
// checked (a test may hand out nodes the client has to refuse): "flag", "ipv6"
// and "free" are optional, every other node member and both group members are
// required. Unknown members and wrong types throw std::invalid_argument.
NodeCatalogue parseNodeCatalogue(const nlohmann::json& body);

// The form parseNodeCatalogue reads, "free" included.
nlohmann::json toJson(const NodeCatalogue& catalogue);

// A node as the client configuration lists it, without "free".
nlohmann::json clientNodeRecord(const ProxyNode& node);

nlohmann::json toJson(const NodeGroup& group);

}  // namespace orbiq::control_plane

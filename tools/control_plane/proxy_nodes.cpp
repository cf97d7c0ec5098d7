#include "tools/control_plane/proxy_nodes.h"

#include "tools/control_plane/json_members.h"

namespace orbiq::control_plane {

namespace {

constexpr std::string_view catalogueMembers[] = {"nodes", "groups"};
constexpr std::string_view nodeMembers[] = {"id",   "name",   "region",   "flag", "group_id", "server",
                                            "port", "method", "password", "ipv6", "free"};
constexpr const char* requiredNodeMembers[] = {"id",     "name", "region", "group_id",
                                               "server", "port", "method", "password"};
constexpr std::string_view groupMembers[] = {"id", "name"};

const nlohmann::json& listMember(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = object.at(name);
  if (!value.is_array()) refuse(std::string(name) + " must be a list");
  return value;
}

ProxyNode parseNode(const nlohmann::json& entry) {
  refuseUnknownMembers(entry, "a node", nodeMembers);
  for (const char* name : requiredNodeMembers) {
    if (!entry.contains(name)) refuse(std::string("a node needs ") + name);
  }
  ProxyNode node;
  node.id = textMember(entry, "id");
  node.name = textMember(entry, "name");
  node.region = textMember(entry, "region");
  if (entry.contains("flag")) node.flag = textMember(entry, "flag");
  node.groupId = textMember(entry, "group_id");
  node.server = textMember(entry, "server");
  node.port = static_cast<int>(integerMember(entry, "port", 0, 65535));
  node.method = textMember(entry, "method");
  node.password = textMember(entry, "password");
  if (entry.contains("ipv6")) node.ipv6 = booleanMember(entry, "ipv6");
  if (entry.contains("free")) node.free = booleanMember(entry, "free");
  return node;
}

NodeGroup parseGroup(const nlohmann::json& entry) {
  refuseUnknownMembers(entry, "a group", groupMembers);
  if (!entry.contains("id") || !entry.contains("name")) refuse("a group needs id and name");
  return NodeGroup{textMember(entry, "id"), textMember(entry, "name")};
}

}  // namespace

NodeCatalogue parseNodeCatalogue(const nlohmann::json& body) {
  refuseUnknownMembers(body, "the body", catalogueMembers);
  if (!body.contains("nodes")) refuse("nodes is missing");
  NodeCatalogue catalogue;
  for (const nlohmann::json& entry : listMember(body, "nodes")) catalogue.nodes.push_back(parseNode(entry));
  if (body.contains("groups")) {
    for (const nlohmann::json& entry : listMember(body, "groups")) catalogue.groups.push_back(parseGroup(entry));
  }
  return catalogue;
}

nlohmann::json toJson(const NodeCatalogue& catalogue) {
  nlohmann::json nodes = nlohmann::json::array();
  for (const ProxyNode& node : catalogue.nodes) {
    nlohmann::json record = clientNodeRecord(node);
    record["free"] = node.free;
    nodes.push_back(std::move(record));
  }
  nlohmann::json groups = nlohmann::json::array();
  for (const NodeGroup& group : catalogue.groups) groups.push_back(toJson(group));
  return {{"nodes", std::move(nodes)}, {"groups", std::move(groups)}};
}

nlohmann::json clientNodeRecord(const ProxyNode& node) {
  nlohmann::json record = {{"id", node.id},     {"name", node.name},        {"region", node.region},
                           {"flag", node.flag}, {"group_id", node.groupId}, {"server", node.server},
                           {"port", node.port}, {"method", node.method},    {"password", node.password}};
  if (node.ipv6) record["ipv6"] = *node.ipv6;
  return record;
}

nlohmann::json toJson(const NodeGroup& group) { return {{"id", group.id}, {"name", group.name}}; }

}  // namespace orbiq::control_plane

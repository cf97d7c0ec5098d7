#include "tools/control_plane/client_config_endpoint.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/answer.h"
#include "tools/control_plane/entitlement_rules.h"

#include "common/sha256.h"
#include "common/text.h"

#include <algorithm>

namespace orbiq::control_plane {

namespace {

// Hexadecimal digits of the content hash kept in a version.
constexpr std::size_t versionLength = 16;

bool opensNode(const ProxyNode& node, const std::optional<EntitlementRow>& entitlement, EntitlementState state) {
  return state == EntitlementState::active && (!entitlement->isTrial || node.free);
}

nlohmann::json nodesFor(const NodeCatalogue& catalogue, const std::optional<EntitlementRow>& entitlement,
                        EntitlementState state) {
  nlohmann::json nodes = nlohmann::json::array();
  for (const ProxyNode& node : catalogue.nodes) {
    if (opensNode(node, entitlement, state)) nodes.push_back(clientNodeRecord(node));
  }
  return nodes;
}

// Links to this server under the name the client reached it by, so each brand host hands out its own.
nlohmann::json ruleReferences(const std::vector<RuleSet>& ruleSets, const ReceivedRequest& request) {
  const std::string host = findHeader(request.headers, "Host").value_or(request.host);
  nlohmann::json rules = nlohmann::json::object();
  for (const RuleSet& ruleSet : ruleSets) {
    std::string member = ruleSet.tag;
    std::replace(member.begin(), member.end(), '-', '_');
    rules[member] = {{"url", "https://" + host + "/rules/" + ruleSet.tag + ".srs"},
                     {"sha256", announcedSha256(ruleSet)}};
  }
  return rules;
}

// If-None-Match holds the tag itself, "*", or a list with the tag among others.
bool namesTag(const std::optional<std::string>& ifNoneMatch, const std::string& tag) {
  if (!ifNoneMatch) return false;
  std::string_view rest = *ifNoneMatch;
  while (!rest.empty()) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view candidate = trimSpace(rest.substr(0, comma));
    if (candidate == tag || candidate == "*") return true;
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return false;
}

}  // namespace

nlohmann::json clientConfiguration(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::required);
  const ClientConfigState& state = call.accounts.clientConfig;
  const std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), caller.user.id);
  nlohmann::json document = toJson(state.settings);
  document["nodes"] =
      nodesFor(state.catalogue, entitlement, entitlementState(entitlement, caller.user.suspended, call.now));
  document["groups"] = nlohmann::json::array();
  for (const NodeGroup& group : state.catalogue.groups) document["groups"].push_back(toJson(group));
  document["rules"] = ruleReferences(state.ruleSets, call.request);
  document["entitlement"] = entitlementDocument(entitlement, caller.user.suspended, call.now);

  const std::string version =
      sha256Hex(std::to_string(state.revision) + "\n" + jsonText(document)).substr(0, versionLength);
  const std::string tag = "\"" + version + "\"";
  const std::string serverTime = timestampText(call.now);
  call.answerHeaders = {{"ETag", tag}, {"X-Server-Time", serverTime}};
  if (namesTag(findHeader(call.request.headers, "If-None-Match"), tag)) {
    call.notModified = true;
    return nullptr;
  }
  document["version"] = version;
  document["server_time"] = serverTime;
  return document;
}

}  // namespace orbiq::control_plane

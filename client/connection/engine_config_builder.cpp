#include "client/connection/engine_config_builder.h"

#include "client/connection/dns_server_entry.h"
#include "common/endpoint.h"
#include "common/text.h"

#include <algorithm>
#include <unordered_map>

namespace orbiq::connection {

// Alibaba Cloud's public NTP service: reachable and close from mainland China.
const char* const builtInNtpServer = "203.107.6.88";

ConfigBuildException::ConfigBuildException(std::string code, std::string message)
    : code_(std::move(code)),
      message_(std::move(message)),
      text_("ConfigBuildException(" + code_ + ": " + message_ + ")") {}

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* shadowsocksMethod = "2022-blake3-aes-256-gcm";
constexpr const char* geositeTag = "geosite-cn";
constexpr const char* geoipTag = "geoip-cn";

std::vector<const Node*> acceptedNodes(const std::vector<Node>& nodes) {
  std::vector<const Node*> accepted;
  for (const Node& node : nodes) {
    if (EngineConfigBuilder::acceptNode(node)) accepted.push_back(&node);
  }
  return accepted;
}

// The last accepted node with the chosen id; none means automatic selection.
const Node* selectedNode(const std::vector<const Node*>& accepted, const std::optional<std::string>& id) {
  const Node* selected = nullptr;
  if (!id) return selected;
  for (const Node* node : accepted) {
    if (node->id == *id) selected = node;
  }
  return selected;
}

std::vector<std::string> sortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::vector<std::string> bypassDomains(const std::vector<std::string>& brandHosts) {
  std::vector<std::string> domains;
  domains.reserve(brandHosts.size());
  for (const std::string& host : brandHosts) domains.push_back(toLowerAscii(host));
  return sortedUnique(std::move(domains));
}

// The nodes' own addresses must stay outside the tunnel or it would carry itself.
std::vector<std::string> excludedRoutes(const std::vector<const Node*>& accepted) {
  std::vector<std::string> routes;
  routes.reserve(accepted.size());
  for (const Node* node : accepted) {
    // An IPv4-mapped address travels as IPv4: only the plain /32 keeps it out of the tunnel.
    const auto address = IpAddress::parse(node->server);  // accepted nodes always parse
    if (!address) continue;
    const IpAddress routed = address->unmapped();
    routes.push_back(routed.text() + (routed.isV4() ? "/32" : "/128"));
  }
  return sortedUnique(std::move(routes));
}

Json textList(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

Json ruleSetFile(const char* tag, const std::string& path) {
  return Json::object({{"type", "local"}, {"tag", tag}, {"format", "binary"}, {"path", path}});
}

}  // namespace

BuildResult EngineConfigBuilder::build(const std::vector<std::string>& brandHosts, const ClientConfig& config,
                                       const BuildOptions& options, const std::string& probeUrl,
                                       const std::map<std::string, std::string>& ruleSetPaths) {
  const std::vector<const Node*> accepted = acceptedNodes(config.nodes);
  if (accepted.empty()) throw ConfigBuildException("no_nodes", "暂无可用节点");
  if (!IpAddress::parse(builtInNtpServer)) throw ConfigBuildException("ntp_invalid", "NTP 配置无效");

  // Repeated ids: the later node's tag wins, for the groups and the selection alike.
  std::unordered_map<std::string, std::string> tagById;
  Json outbounds = Json::array();
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    const Node& node = *accepted[i];
    const std::string tag = "node-" + std::to_string(i);
    tagById[node.id] = tag;
    outbounds.push_back(Json::object({{"type", "shadowsocks"},
                                      {"tag", tag},
                                      {"server", node.server},
                                      {"server_port", node.port},
                                      {"method", shadowsocksMethod},
                                      {"password", node.password}}));
  }

  const Node* selected = selectedNode(accepted, options.selectedNodeId);
  Json tagList = Json::array();
  for (const Node* node : accepted) tagList.push_back(tagById.at(node->id));
  Json selectorMembers = Json::array({"auto"});
  selectorMembers.insert(selectorMembers.end(), tagList.begin(), tagList.end());

  outbounds.push_back(Json::object({{"type", "urltest"},
                                    {"tag", "auto"},
                                    {"outbounds", tagList},
                                    {"url", probeUrl},
                                    {"interval", "1m"},
                                    {"tolerance", 50},
                                    {"idle_timeout", "30m"},
                                    {"interrupt_exist_connections", true}}));
  outbounds.push_back(Json::object({{"type", "selector"},
                                    {"tag", "proxy"},
                                    {"outbounds", selectorMembers},
                                    {"default", selected != nullptr ? tagById.at(selected->id) : "auto"},
                                    {"interrupt_exist_connections", true}}));
  outbounds.push_back(Json::object({{"type", "direct"}, {"tag", "direct"}}));

  const bool ipv6 = selected != nullptr
                        ? selected->ipv6 == true
                        : std::any_of(accepted.begin(), accepted.end(),
                                      [](const Node* node) { return node->ipv6 == true; });
  const bool ruleSetsUsed =
      options.mode == TunnelMode::rule && ruleSetPaths.contains(geositeTag) && ruleSetPaths.contains(geoipTag);
  const std::vector<std::string> bypass = bypassDomains(brandHosts);
  const bool bypassHosts = options.hostBypass && !bypass.empty();

  Json remote = dnsServerEntry(config.dnsRemote, "dns-remote");
  remote["detour"] = "proxy";
  Json dnsServers = Json::array({remote});
  if (ruleSetsUsed || bypassHosts) dnsServers.push_back(dnsServerEntry(config.dnsDirect, "dns-direct"));

  Json dnsRules = Json::array();
  if (bypassHosts) {
    dnsRules.push_back(
        Json::object({{"domain", textList(bypass)}, {"action", "route"}, {"server", "dns-direct"}}));
  }
  if (ruleSetsUsed) {
    dnsRules.push_back(
        Json::object({{"rule_set", Json::array({geositeTag})}, {"action", "route"}, {"server", "dns-direct"}}));
  }

  Json dns = Json::object();
  dns["servers"] = std::move(dnsServers);
  if (!dnsRules.empty()) dns["rules"] = std::move(dnsRules);
  dns["final"] = "dns-remote";
  dns["independent_cache"] = true;
  if (!ipv6) dns["strategy"] = "ipv4_only";

  const Json inbound = Json::object({{"type", "tun"},
                                     {"tag", "tun-in"},
                                     {"interface_name", "tun0"},
                                     {"address", Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"})},
                                     {"mtu", 9000},
                                     {"auto_route", true},
                                     {"strict_route", true},
                                     {"stack", "mixed"},
                                     {"route_exclude_address", textList(excludedRoutes(accepted))}});

  Json routeRules = Json::array();
  routeRules.push_back(Json::object({{"action", "sniff"}}));
  routeRules.push_back(Json::object({{"protocol", "dns"}, {"action", "hijack-dns"}}));
  routeRules.push_back(Json::object({{"port", 53}, {"action", "hijack-dns"}}));
  routeRules.push_back(options.blockLan
                           ? Json::object({{"ip_is_private", true}, {"action", "reject"}})
                           : Json::object({{"ip_is_private", true}, {"action", "route"}, {"outbound", "direct"}}));
  if (bypassHosts) {
    routeRules.push_back(
        Json::object({{"domain", textList(bypass)}, {"action", "route"}, {"outbound", "direct"}}));
  }
  if (ruleSetsUsed) {
    routeRules.push_back(Json::object(
        {{"rule_set", Json::array({geositeTag, geoipTag})}, {"action", "route"}, {"outbound", "direct"}}));
  }
  if (!ipv6) routeRules.push_back(Json::object({{"ip_version", 6}, {"action", "reject"}}));

  Json route = Json::object();
  route["rules"] = std::move(routeRules);
  if (ruleSetsUsed) {
    route["rule_set"] = Json::array(
        {ruleSetFile(geositeTag, ruleSetPaths.at(geositeTag)), ruleSetFile(geoipTag, ruleSetPaths.at(geoipTag))});
  }
  route["final"] = "proxy";
  route["auto_detect_interface"] = true;
  route["default_domain_resolver"] = Json::object({{"server", ruleSetsUsed ? "dns-direct" : "dns-remote"}});

  BuildResult result;
  result.document = Json::object();
  result.document["log"] = Json::object({{"level", "warn"}, {"timestamp", true}});
  result.document["dns"] = std::move(dns);
  result.document["ntp"] = Json::object(
      {{"enabled", true}, {"server", builtInNtpServer}, {"server_port", 123}, {"interval", "30m"}});
  result.document["inbounds"] = Json::array({inbound});
  result.document["outbounds"] = std::move(outbounds);
  result.document["route"] = std::move(route);
  result.ruleSetsUsed = ruleSetsUsed;
  return result;
}

std::string EngineConfigBuilder::serialize(const nlohmann::ordered_json& document) {
  // Node texts come from the network; a stray invalid byte must not abort a connect.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orbiq::connection

#include "client/connection/engine_config_builder.h"

#include "client/connection/tests/node_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace orbiq::connection {
namespace {

using testing::acceptedNode;
using testing::keyA;
using testing::keyB;
using testing::shortKey;
using Json = nlohmann::ordered_json;

const std::vector<std::string> brandHosts = {"api.example.com"};
const std::string probeUrl = "https://api.example.com/";
const std::map<std::string, std::string> bothRuleSets = {{"geosite-cn", "C:/rules/geosite-cn.srs"},
                                                          {"geoip-cn", "C:/rules/geoip-cn.srs"}};

ClientConfig configWith(std::vector<Node> nodes, std::string remote = "8.8.8.8", std::string direct = "223.5.5.5") {
  ClientConfig config;
  config.nodes = std::move(nodes);
  config.dnsRemote = std::move(remote);
  config.dnsDirect = std::move(direct);
  return config;
}

BuildResult buildGlobal(const ClientConfig& config, BuildOptions options = {}) {
  options.mode = TunnelMode::global;
  return EngineConfigBuilder::build(brandHosts, config, options, probeUrl, {});
}

const Json& outboundTagged(const Json& document, const std::string& tag) {
  for (const Json& outbound : document["outbounds"]) {
    if (outbound["tag"] == tag) return outbound;
  }
  throw std::runtime_error("no outbound " + tag);
}

std::vector<std::string> dnsServerTags(const Json& document) {
  std::vector<std::string> tags;
  for (const Json& server : document["dns"]["servers"]) tags.push_back(server["tag"].get<std::string>());
  return tags;
}

TEST(NodeCheck, AcceptsOnlyShadowsocks2022NodesOnIpAddressesWithRealKeys) {
  struct Case {
    const char* label;
    std::function<void(Node&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"as built", [](Node&) {}, true},
      {"IPv6 server", [](Node& n) { n.server = "2001:db8::7"; }, true},
      {"two keys", [](Node& n) { n.password = std::string(keyA) + ":" + keyB; }, true},
      {"port 1", [](Node& n) { n.port = 1; }, true},
      {"port 65535", [](Node& n) { n.port = 65535; }, true},
      {"older method", [](Node& n) { n.method = "aes-256-gcm"; }, false},
      {"method in capitals", [](Node& n) { n.method = "2022-BLAKE3-AES-256-GCM"; }, false},
      {"host name server", [](Node& n) { n.server = "hk1.example.com"; }, false},
      {"bracketed IPv6 server", [](Node& n) { n.server = "[2001:db8::7]"; }, false},
      {"server with port", [](Node& n) { n.server = "203.0.113.7:8388"; }, false},
      {"empty server", [](Node& n) { n.server = ""; }, false},
      {"port 0", [](Node& n) { n.port = 0; }, false},
      {"port 65536", [](Node& n) { n.port = 65536; }, false},
      {"negative port", [](Node& n) { n.port = -443; }, false},
      {"three keys", [](Node& n) { n.password = std::string(keyA) + ":" + keyB + ":" + keyA; }, false},
      {"empty second key", [](Node& n) { n.password = std::string(keyA) + ":"; }, false},
      {"empty password", [](Node& n) { n.password = ""; }, false},
      {"31-byte key", [](Node& n) { n.password = shortKey; }, false},
      {"URL-safe alphabet", [](Node& n) { n.password = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1-f4CBgoM="; }, false},
      {"key with line feed", [](Node& n) { n.password = std::string(keyA) + "\n"; }, false},
      {"key without padding", [](Node& n) { n.password = std::string(keyA).substr(0, 43); }, false},
  };
  for (const Case& c : cases) {
    Node node = acceptedNode("n", "203.0.113.7");
    c.change(node);
    EXPECT_EQ(EngineConfigBuilder::acceptNode(node), c.accepted) << c.label;
  }
}

TEST(EngineConfigBuilder, RaisesNoNodesWhenNoNodePassesTheCheck) {
  Node oldMethod = acceptedNode("a", "203.0.113.1");
  oldMethod.method = "aes-256-gcm";
  Node hostName = acceptedNode("b", "hk.example.com");
  Node noPort = acceptedNode("c", "203.0.113.3");
  noPort.port = 0;
  Node threeKeys = acceptedNode("d", "203.0.113.4");
  threeKeys.password = std::string(keyA) + ":" + keyA + ":" + keyA;

  for (const auto& nodes : {std::vector<Node>{oldMethod, hostName, noPort, threeKeys}, std::vector<Node>{}}) {
    try {
      buildGlobal(configWith(nodes));
      ADD_FAILURE() << "built without nodes";
    } catch (const ConfigBuildException& error) {
      EXPECT_EQ(error.code(), "no_nodes");
      EXPECT_EQ(error.message(), "暂无可用节点");
      EXPECT_STREQ(error.what(), "ConfigBuildException(no_nodes: 暂无可用节点)");
    }
  }
}

TEST(EngineConfigBuilder, SkipsRejectedNodesWhenNumberingTags) {
  Node rejected = acceptedNode("bad", "203.0.113.1");
  rejected.port = 0;
  const Json document =
      buildGlobal(configWith({rejected, acceptedNode("a", "203.0.113.2"), acceptedNode("b", "203.0.113.3")})).document;
  EXPECT_EQ(outboundTagged(document, "node-0")["server"], "203.0.113.2");
  EXPECT_EQ(outboundTagged(document, "node-1")["server"], "203.0.113.3");
  EXPECT_EQ(document["outbounds"].size(), 5u);  // two nodes, auto, proxy, direct
  EXPECT_EQ(document["inbounds"][0]["route_exclude_address"], Json::array({"203.0.113.2/32", "203.0.113.3/32"}));
}

TEST(EngineConfigBuilder, SelectorDefaultFollowsTheSelectedNode) {
  Node rejected = acceptedNode("rejected", "203.0.113.9");
  rejected.method = "aes-256-gcm";
  const ClientConfig config = configWith(
      {acceptedNode("hk", "203.0.113.1"), acceptedNode("jp", "203.0.113.2"), acceptedNode("us", "203.0.113.3"), rejected});
  struct Case {
    std::optional<std::string> selected;
    const char* expectedDefault;
  };
  for (const Case& c : {Case{"jp", "node-1"}, Case{"us", "node-2"}, Case{"nowhere", "auto"},
                        Case{"rejected", "auto"}, Case{std::nullopt, "auto"}}) {
    BuildOptions options;
    options.selectedNodeId = c.selected;
    const Json document = buildGlobal(config, options).document;
    const Json& selector = outboundTagged(document, "proxy");
    EXPECT_EQ(selector["default"], c.expectedDefault) << c.selected.value_or("(none)");
    EXPECT_EQ(selector["outbounds"], Json::array({"auto", "node-0", "node-1", "node-2"}));
    EXPECT_EQ(outboundTagged(document, "auto")["outbounds"], Json::array({"node-0", "node-1", "node-2"}));
  }
}

TEST(EngineConfigBuilder, RepeatedNodeIdsResolveToTheLaterNode) {
  const ClientConfig config = configWith(
      {acceptedNode("x", "203.0.113.1"), acceptedNode("y", "203.0.113.2"), acceptedNode("x", "203.0.113.3")});
  BuildOptions options;
  options.selectedNodeId = "x";
  const Json document = buildGlobal(config, options).document;
  EXPECT_EQ(outboundTagged(document, "auto")["outbounds"], Json::array({"node-2", "node-1", "node-2"}));
  EXPECT_EQ(outboundTagged(document, "proxy")["default"], "node-2");
}

TEST(EngineConfigBuilder, OutboundsAreNodesThenGroupsThenDirect) {
  Node node = acceptedNode("hk", "2001:db8::7");
  node.password = std::string(keyA) + ":" + keyB;
  const Json outbounds = buildGlobal(configWith({node})).document["outbounds"];
  ASSERT_EQ(outbounds.size(), 4u);
  EXPECT_EQ(outbounds[0].dump(), Json::object({{"type", "shadowsocks"},
                                               {"tag", "node-0"},
                                               {"server", "2001:db8::7"},
                                               {"server_port", 8388},
                                               {"method", "2022-blake3-aes-256-gcm"},
                                               {"password", node.password}})
                                     .dump());
  EXPECT_EQ(outbounds[1]["tag"], "auto");
  EXPECT_EQ(outbounds[1]["url"], probeUrl);
  EXPECT_EQ(outbounds[2]["tag"], "proxy");
  EXPECT_EQ(outbounds[3].dump(), R"({"type":"direct","tag":"direct"})");
}

TEST(EngineConfigBuilder, Ipv6FollowsTheSelectedNodeElseAnyNode) {
  struct Case {
    const char* label;
    std::vector<std::optional<bool>> ipv6;  // per node, ids "0", "1", ...
    std::optional<std::string> selected;
    bool on;
  };
  const Case cases[] = {
      {"no node says", {std::nullopt, std::nullopt}, std::nullopt, false},
      {"all say false", {false, false}, std::nullopt, false},
      {"one says true", {std::nullopt, true}, std::nullopt, true},
      {"selected says true", {std::nullopt, true}, "1", true},
      {"selected is silent, another says true", {std::nullopt, true}, "0", false},
      {"unknown selection falls back to any", {false, true}, "9", true},
  };
  for (const Case& c : cases) {
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < c.ipv6.size(); ++i) {
      nodes.push_back(acceptedNode(std::to_string(i), "203.0.113." + std::to_string(i + 1), c.ipv6[i]));
    }
    BuildOptions options;
    options.selectedNodeId = c.selected;
    const Json document = buildGlobal(configWith(nodes), options).document;
    const Json& lastRule = document["route"]["rules"].back();
    if (c.on) {
      EXPECT_FALSE(document["dns"].contains("strategy")) << c.label;
      EXPECT_NE(lastRule.dump(), R"({"ip_version":6,"action":"reject"})") << c.label;
    } else {
      EXPECT_EQ(document["dns"]["strategy"], "ipv4_only") << c.label;
      EXPECT_EQ(lastRule.dump(), R"({"ip_version":6,"action":"reject"})") << c.label;
    }
  }
}

TEST(EngineConfigBuilder, ExcludesEachNodeAddressOnceInTextOrder) {
  const Json document = buildGlobal(configWith({acceptedNode("v6", "2001:DB8::1"), acceptedNode("a", "198.51.100.9"),
                                                acceptedNode("b", "198.51.100.9")}))
                            .document;
  EXPECT_EQ(document["inbounds"][0]["route_exclude_address"],
            Json::array({"198.51.100.9/32", "2001:db8::1/128"}));
}

TEST(EngineConfigBuilder, ExcludesAnIpv4MappedNodeAsItsIpv4Address) {
  // The mapped form travels as IPv4; a /128 of it would leave the node routed into the tunnel.
  const Json document = buildGlobal(configWith({acceptedNode("mapped", "::ffff:198.51.100.9"),
                                                acceptedNode("plain", "198.51.100.9")}))
                            .document;
  EXPECT_EQ(document["inbounds"][0]["route_exclude_address"], Json::array({"198.51.100.9/32"}));
}

TEST(EngineConfigBuilder, BlockLanRejectsPrivateAddressesOtherwiseRoutesThemDirect) {
  const ClientConfig config = configWith({acceptedNode("a", "203.0.113.1")});
  for (const bool blockLan : {false, true}) {
    BuildOptions options;
    options.blockLan = blockLan;
    const Json rules = buildGlobal(config, options).document["route"]["rules"];
    EXPECT_EQ(rules[3].dump(), blockLan ? R"({"ip_is_private":true,"action":"reject"})"
                                        : R"({"ip_is_private":true,"action":"route","outbound":"direct"})");
  }
}

TEST(EngineConfigBuilder, HostBypassSendsLowerCasedBrandHostsDirect) {
  const ClientConfig config = configWith({acceptedNode("a", "203.0.113.1")});
  const std::vector<std::string> hosts = {"cdn.example.net", "API.Example.com", "api.example.com"};
  BuildOptions options;
  options.mode = TunnelMode::global;
  options.hostBypass = true;
  const Json document = EngineConfigBuilder::build(hosts, config, options, probeUrl, {}).document;

  const Json domains = Json::array({"api.example.com", "cdn.example.net"});
  EXPECT_EQ(document["dns"]["rules"].dump(),
            Json::array({Json::object({{"domain", domains}, {"action", "route"}, {"server", "dns-direct"}})}).dump());
  EXPECT_EQ(document["route"]["rules"][4].dump(),
            Json::object({{"domain", domains}, {"action", "route"}, {"outbound", "direct"}}).dump());
  EXPECT_EQ(dnsServerTags(document), (std::vector<std::string>{"dns-remote", "dns-direct"}));
  EXPECT_EQ(document["route"]["default_domain_resolver"]["server"], "dns-remote");
}

// Which optional parts appear for each combination of mode, rule sets and bypass.
TEST(EngineConfigBuilder, RuleSetsAndBypassDecideTheDirectDnsServer) {
  struct Case {
    const char* label;
    TunnelMode mode;
    std::map<std::string, std::string> paths;
    bool hostBypass;
    std::vector<std::string> hosts;
    bool ruleSetsUsed;
    std::vector<std::string> dnsTags;
    std::size_t dnsRules;
    std::size_t routeRules;
  };
  const std::map<std::string, std::string> geositeOnly = {{"geosite-cn", "geosite.srs"}};
  const Case cases[] = {
      {"rule mode, both sets", TunnelMode::rule, bothRuleSets, false, brandHosts, true,
       {"dns-remote", "dns-direct"}, 1, 6},
      {"rule mode, geosite only", TunnelMode::rule, geositeOnly, false, brandHosts, false, {"dns-remote"}, 0, 5},
      {"rule mode, geosite only, bypass", TunnelMode::rule, geositeOnly, true, brandHosts, false,
       {"dns-remote", "dns-direct"}, 1, 6},
      {"global mode ignores the sets", TunnelMode::global, bothRuleSets, false, brandHosts, false, {"dns-remote"}, 0,
       5},
      {"bypass without brand hosts", TunnelMode::global, {}, true, {}, false, {"dns-remote"}, 0, 5},
      {"everything", TunnelMode::rule, bothRuleSets, true, brandHosts, true, {"dns-remote", "dns-direct"}, 2, 7},
  };
  const ClientConfig config = configWith({acceptedNode("a", "203.0.113.1")});
  for (const Case& c : cases) {
    BuildOptions options;
    options.mode = c.mode;
    options.hostBypass = c.hostBypass;
    const BuildResult result = EngineConfigBuilder::build(c.hosts, config, options, probeUrl, c.paths);
    const Json& dns = result.document["dns"];
    const Json& route = result.document["route"];
    EXPECT_EQ(result.ruleSetsUsed, c.ruleSetsUsed) << c.label;
    EXPECT_EQ(dnsServerTags(result.document), c.dnsTags) << c.label;
    EXPECT_EQ(dns.contains("rules") ? dns["rules"].size() : 0u, c.dnsRules) << c.label;
    EXPECT_EQ(route["rules"].size(), c.routeRules) << c.label;  // ipv6 is off: the last rejects IPv6
    EXPECT_EQ(route.contains("rule_set"), c.ruleSetsUsed) << c.label;
    EXPECT_EQ(route["default_domain_resolver"]["server"], c.ruleSetsUsed ? "dns-direct" : "dns-remote") << c.label;
  }
}

TEST(EngineConfigBuilder, DirectDnsTextIsOnlyReadWhenTheDirectServerIsNeeded) {
  const ClientConfig config = configWith({acceptedNode("a", "203.0.113.1")}, "8.8.8.8", "dns.alidns.com");
  EXPECT_NO_THROW(buildGlobal(config));
  try {
    EngineConfigBuilder::build(brandHosts, config, {}, probeUrl, bothRuleSets);
    ADD_FAILURE() << "a host name was accepted as the direct DNS server";
  } catch (const ConfigBuildException& error) {
    EXPECT_STREQ(error.what(), "ConfigBuildException(dns_invalid: DNS 服务器必须为 IP 地址)");
  }
}

TEST(EngineConfigBuilder, HttpsRemoteDnsDefaultsItsPathAndGoesThroughTheProxy) {
  const Json document = buildGlobal(configWith({acceptedNode("a", "203.0.113.1")}, "https://1.1.1.1")).document;
  EXPECT_EQ(document["dns"]["servers"][0].dump(),
            R"({"type":"https","tag":"dns-remote","server":"1.1.1.1","path":"/dns-query","detour":"proxy"})");
}

TEST(EngineConfigBuilder, RemoteDnsFailuresAreBuildErrors) {
  struct Case {
    const char* remote;
    const char* message;
  };
  for (const Case& c : {Case{"", "DNS 服务器必须为 IP 地址"}, Case{"https://dns.google/dns-query", "DNS 服务器必须为 IP 地址"},
                        Case{"quic://1.1.1.1", "DNS 配置无效"}}) {
    try {
      buildGlobal(configWith({acceptedNode("a", "203.0.113.1")}, c.remote));
      ADD_FAILURE() << c.remote;
    } catch (const ConfigBuildException& error) {
      EXPECT_EQ(error.code(), "dns_invalid") << c.remote;
      EXPECT_EQ(error.message(), c.message) << c.remote;
    }
  }
}

TEST(EngineConfigBuilder, SerializeReplacesInvalidUtf8InsteadOfThrowing) {
  const Json document =
      EngineConfigBuilder::build(brandHosts, configWith({acceptedNode("a", "203.0.113.1")}), {},
                                 "https://api.example.com/\xff", {})
          .document;
  std::string text;
  ASSERT_NO_THROW(text = EngineConfigBuilder::serialize(document));
  EXPECT_NE(text.find("https://api.example.com/\xEF\xBF\xBD"), std::string::npos);
}

// Pins member order, indentation and every optional member in one document.
TEST(EngineConfigBuilder, SerializesTheDocumentInItsDocumentedOrder) {
  const ClientConfig config = configWith({acceptedNode("hk-1", "203.0.113.7")}, "https://1.1.1.1", "tcp://223.5.5.5:53");
  BuildOptions options;
  options.mode = TunnelMode::rule;
  options.selectedNodeId = "hk-1";
  options.blockLan = true;
  options.hostBypass = true;
  const BuildResult result = EngineConfigBuilder::build({"API.Example.com"}, config, options, probeUrl, bothRuleSets);
  EXPECT_TRUE(result.ruleSetsUsed);
  EXPECT_EQ(EngineConfigBuilder::serialize(result.document), R"json({
  "log": {
    "level": "warn",
    "timestamp": true
  },
  "dns": {
    "servers": [
      {
        "type": "https",
        "tag": "dns-remote",
        "server": "1.1.1.1",
        "path": "/dns-query",
        "detour": "proxy"
      },
      {
        "type": "tcp",
        "tag": "dns-direct",
        "server": "223.5.5.5",
        "server_port": 53
      }
    ],
    "rules": [
      {
        "domain": [
          "api.example.com"
        ],
        "action": "route",
        "server": "dns-direct"
      },
      {
        "rule_set": [
          "geosite-cn"
        ],
        "action": "route",
        "server": "dns-direct"
      }
    ],
    "final": "dns-remote",
    "independent_cache": true,
    "strategy": "ipv4_only"
  },
  "ntp": {
    "enabled": true,
    "server": "203.107.6.88",
    "server_port": 123,
    "interval": "30m"
  },
  "inbounds": [
    {
      "type": "tun",
      "tag": "tun-in",
      "interface_name": "tun0",
      "address": [
        "172.19.0.1/30",
        "fdfe:dcba:9876::1/126"
      ],
      "mtu": 9000,
      "auto_route": true,
      "strict_route": true,
      "stack": "mixed",
      "route_exclude_address": [
        "203.0.113.7/32"
      ]
    }
  ],
  "outbounds": [
    {
      "type": "shadowsocks",
      "tag": "node-0",
      "server": "203.0.113.7",
      "server_port": 8388,
      "method": "2022-blake3-aes-256-gcm",
      "password": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="
    },
    {
      "type": "urltest",
      "tag": "auto",
      "outbounds": [
        "node-0"
      ],
      "url": "https://api.example.com/",
      "interval": "1m",
      "tolerance": 50,
      "idle_timeout": "30m",
      "interrupt_exist_connections": true
    },
    {
      "type": "selector",
      "tag": "proxy",
      "outbounds": [
        "auto",
        "node-0"
      ],
      "default": "node-0",
      "interrupt_exist_connections": true
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "rules": [
      {
        "action": "sniff"
      },
      {
        "protocol": "dns",
        "action": "hijack-dns"
      },
      {
        "port": 53,
        "action": "hijack-dns"
      },
      {
        "ip_is_private": true,
        "action": "reject"
      },
      {
        "domain": [
          "api.example.com"
        ],
        "action": "route",
        "outbound": "direct"
      },
      {
        "rule_set": [
          "geosite-cn",
          "geoip-cn"
        ],
        "action": "route",
        "outbound": "direct"
      },
      {
        "ip_version": 6,
        "action": "reject"
      }
    ],
    "rule_set": [
      {
        "type": "local",
        "tag": "geosite-cn",
        "format": "binary",
        "path": "C:/rules/geosite-cn.srs"
      },
      {
        "type": "local",
        "tag": "geoip-cn",
        "format": "binary",
        "path": "C:/rules/geoip-cn.srs"
      }
    ],
    "final": "proxy",
    "auto_detect_interface": true,
    "default_domain_resolver": {
      "server": "dns-direct"
    }
  }
})json");
}

}  // namespace
}  // namespace orbiq::connection

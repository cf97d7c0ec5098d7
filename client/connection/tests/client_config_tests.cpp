#include "client/connection/client_config.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

using nlohmann::json;

ClientConfig parseText(const char* text) { return ClientConfig::parse(json::parse(text)); }

TEST(ClientConfig, ReadsACompleteDocument) {
  const json document = json::parse(R"({
    "version": "v42",
    "nodes": [{"id": "hk-1", "name": "香港 1", "region": "HK", "flag": "", "group_id": "asia",
               "server": "203.0.113.7", "port": 8388, "method": "2022-blake3-aes-256-gcm",
               "password": "k", "ipv6": true}],
    "groups": [{"id": "asia", "name": "亚洲"}],
    "rules": {"version": "r7",
              "geosite_cn": {"url": "https://cdn.example.com/geosite.srs", "sha256": "ABCDEF01"},
              "geoip_cn": {"url": "https://cdn.example.com/geoip.srs", "sha256": "abcdef02"}},
    "dns": {"remote": "https://1.1.1.1", "direct": "223.5.5.5"},
    "hosts": {"primary": "api.example.com", "backups": ["b1.example.com", "b2.example.com"]},
    "entitlement": {"state": "active", "plan": "月付"},
    "refresh_sec": 300,
    "server_time": "2024-05-01T08:00:00Z"
  })");
  const ClientConfig config = ClientConfig::parse(document);

  EXPECT_EQ(config.version, "v42");
  ASSERT_EQ(config.nodes.size(), 1u);
  const Node& node = config.nodes[0];
  EXPECT_EQ(node.id, "hk-1");
  EXPECT_EQ(node.name, "香港 1");
  EXPECT_EQ(node.region, "HK");
  EXPECT_EQ(node.groupId, "asia");
  EXPECT_EQ(node.server, "203.0.113.7");
  EXPECT_EQ(node.port, 8388);
  EXPECT_EQ(node.method, "2022-blake3-aes-256-gcm");
  EXPECT_EQ(node.password, "k");
  EXPECT_EQ(node.ipv6, true);
  ASSERT_EQ(config.groups.size(), 1u);
  EXPECT_EQ(config.groups[0].name, "亚洲");
  ASSERT_TRUE(config.geositeCn);
  EXPECT_EQ(config.geositeCn->url, "https://cdn.example.com/geosite.srs");
  EXPECT_EQ(config.geositeCn->sha256, "abcdef01");
  ASSERT_TRUE(config.geoipCn);
  EXPECT_EQ(config.dnsRemote, "https://1.1.1.1");
  EXPECT_EQ(config.dnsDirect, "223.5.5.5");
  EXPECT_EQ(config.hosts.primary, "api.example.com");
  EXPECT_EQ(config.hosts.backups, (std::vector<std::string>{"b1.example.com", "b2.example.com"}));
  EXPECT_EQ(config.entitlement, document["entitlement"]);
  EXPECT_EQ(config.refreshSeconds, 300);
  EXPECT_EQ(config.serverTime, "2024-05-01T08:00:00Z");
  EXPECT_EQ(config.document, document);
}

TEST(ClientConfig, MembersOfTheWrongTypeCountAsAbsent) {
  for (const char* text : {
           R"({})",
           R"({"version": 5, "nodes": {"id": "a"}, "groups": "asia", "rules": ["x"], "dns": "8.8.8.8",
               "hosts": "api.example.com", "entitlement": ["active"], "refresh_sec": true, "server_time": 0})",
           R"({"version": null, "nodes": null, "groups": null, "rules": null, "dns": null, "hosts": null,
               "entitlement": null, "refresh_sec": null, "server_time": null})",
       }) {
    const ClientConfig config = parseText(text);
    EXPECT_EQ(config.version, "") << text;
    EXPECT_TRUE(config.nodes.empty()) << text;
    EXPECT_TRUE(config.groups.empty()) << text;
    EXPECT_FALSE(config.geositeCn || config.geoipCn) << text;
    EXPECT_EQ(config.dnsRemote, "") << text;
    EXPECT_FALSE(config.hosts.primary) << text;
    EXPECT_TRUE(config.hosts.backups.empty()) << text;
    EXPECT_TRUE(config.entitlement.is_null()) << text;
    EXPECT_EQ(config.refreshSeconds, 600) << text;
    EXPECT_FALSE(config.serverTime) << text;
  }
}

TEST(ClientConfig, StrictMembersMakeTheDocumentUnreadable) {
  struct Case {
    const char* text;
    const char* named;  // the member the message must name
  };
  const Case cases[] = {
      {R"({"nodes": [{"id": "a"}, 5]})", "nodes[1]"},
      {R"({"nodes": [null]})", "nodes[0]"},
      {R"({"groups": [{"id": "g"}, "asia"]})", "groups[1]"},
      {R"({"rules": {"version": 3}})", "rules.version"},
      {R"({"rules": {"version": {"v": "1"}}})", "rules.version"},
      {R"({"hosts": {"primary": ["api.example.com"]}})", "hosts.primary"},
      {R"({"hosts": {"backups": "b.example.com"}})", "hosts.backups"},
      {R"({"hosts": {"backups": ["b.example.com", 7]}})", "hosts.backups[1]"},
      {R"(["not", "an", "object"])", "object"},
  };
  for (const Case& c : cases) {
    try {
      parseText(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const ClientConfigFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
    }
  }
  // Null is allowed where text or a list is required.
  const ClientConfig config = parseText(R"({"rules": {"version": null}, "hosts": {"primary": null, "backups": null}})");
  EXPECT_FALSE(config.hosts.primary);
  EXPECT_TRUE(config.hosts.backups.empty());
}

TEST(ClientConfig, RefreshPeriodIsAnIntegerClampedToAnHour) {
  struct Case {
    const char* member;  // "" leaves "refresh_sec" out
    int seconds;
  };
  const Case cases[] = {
      {"", 600},         {"10", 60},         {"86400", 3600},   {"\"900\"", 900},
      {"60", 60},        {"3600", 3600},     {"-5", 60},        {"\"-5\"", 60},
      {"900.5", 600},    {"900.0", 600},     {"9e2", 600},      {"\"900.5\"", 600},
      {"\"\"", 600},     {"\"abc\"", 600},   {"\"0x3c\"", 600}, {"18446744073709551615", 3600},
      {"\"99999999999999999999\"", 3600},
  };
  for (const Case& c : cases) {
    const std::string text = *c.member ? std::string(R"({"refresh_sec": )") + c.member + "}" : "{}";
    EXPECT_EQ(parseText(text.c_str()).refreshSeconds, c.seconds) << text;
  }
}

TEST(ClientConfig, NodePortAndIpv6AreReadByType) {
  struct Case {
    const char* node;
    std::int64_t port;
    std::optional<bool> ipv6;
  };
  const Case cases[] = {
      {R"({"port": 443, "ipv6": false})", 443, false},
      {R"({"port": "443", "ipv6": true})", 443, true},
      {R"({"port": "https", "ipv6": "true"})", 0, std::nullopt},
      {R"({"port": 443.0, "ipv6": 1})", 0, std::nullopt},
      {R"({"port": null, "ipv6": null})", 0, std::nullopt},
      {R"({})", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const ClientConfig config = ClientConfig::parse(json{{"nodes", json::array({json::parse(c.node)})}});
    ASSERT_EQ(config.nodes.size(), 1u);
    EXPECT_EQ(config.nodes[0].port, c.port) << c.node;
    EXPECT_EQ(config.nodes[0].ipv6, c.ipv6) << c.node;
  }
}

TEST(ClientConfig, RuleSetRefsNeedBothTexts) {
  struct Case {
    const char* geosite;
    bool present;
  };
  for (const Case& c : {Case{R"({"url": "u", "sha256": "AB"})", true}, Case{R"({"url": "u"})", false},
                        Case{R"({"sha256": "ab"})", false}, Case{R"({"url": "u", "sha256": 12})", false},
                        Case{R"("u")", false}}) {
    const ClientConfig config = ClientConfig::parse(json{{"rules", {{"geosite_cn", json::parse(c.geosite)}}}});
    EXPECT_EQ(config.geositeCn.has_value(), c.present) << c.geosite;
    EXPECT_FALSE(config.geoipCn) << c.geosite;
  }
}

TEST(ClientConfig, NodeWritesBackWhatItRead) {
  for (const char* text : {
           R"({"id": "a", "name": "n", "region": "JP", "flag": "TW", "group_id": "g", "server": "2001:db8::1",
               "port": 8388, "method": "m", "password": "p", "ipv6": false})",
           R"({"id": "b", "name": "", "region": "", "flag": "", "group_id": "", "server": "", "port": 0,
               "method": "", "password": ""})",
       }) {
    const json written = json::parse(text);
    const Node node = ClientConfig::parse(json{{"nodes", json::array({written})}}).nodes.at(0);
    EXPECT_EQ(node.toJson(), written);
    const Node reread = ClientConfig::parse(json{{"nodes", json::array({node.toJson()})}}).nodes.at(0);
    EXPECT_EQ(reread.toJson(), written);
  }
  // Text ports are written back as numbers, and a non-boolean "ipv6" is dropped.
  const Node node = ClientConfig::parse(json::parse(R"({"nodes": [{"port": "443", "ipv6": "yes"}]})")).nodes.at(0);
  EXPECT_EQ(node.toJson()["port"], 443);
  EXPECT_FALSE(node.toJson().contains("ipv6"));
}

}  // namespace
}  // namespace orbiq::connection

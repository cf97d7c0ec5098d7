#include "tools/control_plane/tests/account_api.h"

#include "common/base64.h"
#include "common/sha256.h"
#include "common/time_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

httplib::Result fetchConfig(const TestServer& server, const std::string& accessToken,
                            const std::string& ifNoneMatch = "") {
  httplib::Headers headers = {{"Authorization", "Bearer " + accessToken}};
  if (!ifNoneMatch.empty()) headers.emplace("If-None-Match", ifNoneMatch);
  return server.client()->Get("/api/v1/client/config", headers);
}

// A verified user with a token; the server skips the mailbox round trip.
std::string signedUpAccess(const TestServer& server, const std::string& email) {
  server.setUp("/__dev/settings", {{"require_email_verify", false}});
  return accessTokenOf(AccountApi(server).signUp(email));
}

void grantMonth(const TestServer& server, const std::string& email) {
  server.setUp("/__dev/accounts/plan", {{"email", email}, {"plan_id", "month"}});
}

json withMembers(json object, const json& members) {
  object.update(members);
  return object;
}

json devGet(const TestServer& server, const std::string& path) { return dataOf(server.client()->Get(path)); }

double secondsFromNow(const std::string& text) {
  const auto moment = parseIso8601(text);
  EXPECT_TRUE(moment) << text;
  return moment ? std::chrono::duration<double>(*moment - std::chrono::system_clock::now()).count() : 0;
}

// What the client's node check demands.
void expectUsableNode(const json& node) {
  SCOPED_TRACE(node.dump());
  EXPECT_EQ(node["method"], "2022-blake3-aes-256-gcm");
  const std::string password = node["password"].get<std::string>();
  EXPECT_TRUE(std::regex_match(password, std::regex("[A-Za-z0-9+/]{43}=")));
  EXPECT_EQ(base64Decode(password).value_or("").size(), 32u);
  EXPECT_TRUE(std::regex_match(node["server"].get<std::string>(), std::regex(R"((\d{1,3}\.){3}\d{1,3})")));
  EXPECT_EQ(node["port"], 8388);
  EXPECT_EQ(node["ipv6"], false);
  EXPECT_EQ(node["region"].get<std::string>().size(), 2u);
}

TEST(ClientConfig, NodesFollowTheEntitlement) {
  const TestServer server;
  const AccountApi api(server);
  const struct {
    std::string email;
    std::function<void(const std::string& email, const std::string& access)> entitle;
    std::vector<std::string> nodeIds;
  } cases[] = {
      {"paid@example.com",
       [&](const std::string& email, const std::string&) { grantMonth(server, email); },
       {"hk-01", "jp-01", "us-01", "us-02"}},
      {"trial@example.com",
       [&](const std::string&, const std::string& access) {
         dataOf(api.post("/free/claim", json::object(), access, "claim"));
       },
       {"hk-01"}},
      {"exhausted@example.com",
       [&](const std::string& email, const std::string&) {
         grantMonth(server, email);
         server.setUp("/__dev/accounts/traffic", {{"email", email}, {"used_bytes", 100LL << 30}});
       },
       {}},
      {"nothing@example.com", [](const std::string&, const std::string&) {}, {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.email);
    const std::string access = signedUpAccess(server, entry.email);
    entry.entitle(entry.email, access);
    const json config = dataOf(fetchConfig(server, access));
    std::vector<std::string> ids;
    for (const json& node : config["nodes"]) {
      ids.push_back(node["id"].get<std::string>());
      expectUsableNode(node);
    }
    EXPECT_EQ(ids, entry.nodeIds);
    EXPECT_EQ(config["groups"].size(), 2u) << config["groups"];
    EXPECT_EQ(config["entitlement"], dataOf(api.get("/me", access))["entitlement"]);
    EXPECT_EQ(config["refresh_sec"], 600);
    EXPECT_EQ(config["dns"], (json{{"remote", "tls://1.1.1.1"}, {"direct", "223.5.5.5"}}));
    EXPECT_EQ(config["hosts"], (json{{"backups", json::array()}}));
  }
}

TEST(ClientConfig, TagHoldsUntilTheDevSurfaceChangesSomething) {
  TestServer server;
  const std::string access = signedUpAccess(server, "tagged@example.com");
  grantMonth(server, "tagged@example.com");
  const json defaultNodes = devGet(server, "/__dev/nodes");
  const json defaultSettings = devGet(server, "/__dev/client_config");

  const httplib::Result first = fetchConfig(server, access);
  std::string tag = first->get_header_value("ETag");
  EXPECT_EQ(tag, "\"" + dataOf(first)["version"].get<std::string>() + "\"");
  const httplib::Result unchanged = fetchConfig(server, access, tag);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_TRUE(unchanged->body.empty());
  EXPECT_EQ(unchanged->get_header_value("ETag"), tag);

  const json node = {{"id", "sg-01"},     {"name", "新加坡 01"},
                     {"region", "SG"},    {"flag", "JP"},
                     {"group_id", "sea"}, {"server", "2001:db8::1"},
                     {"port", 443},       {"method", "2022-blake3-aes-256-gcm"},
                     {"password", "a:b"}, {"ipv6", true}};
  const struct {
    std::string path;
    json body;
    std::function<void(const json& config)> shows;
  } changes[] = {
      {"/__dev/client_config",
       {{"refresh_sec", 900},
        {"dns", {{"remote", "https://1.0.0.1/dns-query"}}},
        {"hosts", {{"primary", "api2.orbiq.example"}, {"backups", {"b.orbiq.example"}}}}},
       [](const json& config) {
         EXPECT_EQ(config["refresh_sec"], 900);
         EXPECT_EQ(config["dns"], (json{{"remote", "https://1.0.0.1/dns-query"}, {"direct", "223.5.5.5"}}));
         EXPECT_EQ(config["hosts"], (json{{"primary", "api2.orbiq.example"}, {"backups", {"b.orbiq.example"}}}));
       }},
      {"/__dev/client_config", {{"refresh_sec", 900}}, [](const json&) {}},
      {"/__dev/nodes",
       {{"nodes", json::array({withMembers(node, {{"free", false}})})},
        {"groups", {{{"id", "sea"}, {"name", "东南亚"}}}}},
       [&node](const json& config) {
         EXPECT_EQ(config["nodes"], json::array({node}));
         EXPECT_EQ(config["groups"], (json{{{"id", "sea"}, {"name", "东南亚"}}}));
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.path + " " + change.body.dump());
    server.setUp(change.path, change.body);
    const httplib::Result changed = fetchConfig(server, access, tag);
    const json config = dataOf(changed);
    EXPECT_NE(changed->get_header_value("ETag"), tag);
    change.shows(config);
    tag = changed->get_header_value("ETag");
  }

  // The node keys outlive a reset and a restart.
  server.setUp("/__dev/reset", json::object());
  EXPECT_EQ(devGet(server, "/__dev/nodes"), defaultNodes);
  EXPECT_EQ(devGet(server, "/__dev/client_config"), defaultSettings);
  server.restart();
  EXPECT_EQ(devGet(server, "/__dev/nodes"), defaultNodes);
}

TEST(ClientConfig, ServerTimeFollowsTheDevClock) {
  const TestServer server;
  const std::string access = signedUpAccess(server, "clock@example.com");
  // Back rather than forward: the access token stays valid.
  server.setUp("/__dev/clock", {{"offset_seconds", -86400}});
  const httplib::Result fetched = fetchConfig(server, access);
  const std::string serverTime = fetched->get_header_value("X-Server-Time");
  EXPECT_NEAR(secondsFromNow(serverTime), -86400, 60);
  EXPECT_EQ(dataOf(fetched)["server_time"], serverTime);

  const httplib::Result notModified = fetchConfig(server, access, fetched->get_header_value("ETag"));
  ASSERT_TRUE(notModified);
  EXPECT_EQ(notModified->status, 304);
  EXPECT_NEAR(secondsFromNow(notModified->get_header_value("X-Server-Time")), -86400, 60);
}

TEST(ClientConfig, RuleSetFilesHashToWhatIsAnnounced) {
  const TestServer server;
  const std::string access = signedUpAccess(server, "rules@example.com");
  const std::string origin =
      "https://" + testHost + (server.address().port == 443 ? "" : ":" + std::to_string(server.address().port));
  const auto download = [&](const json& reference) {
    const std::string url = reference["url"].get<std::string>();
    EXPECT_TRUE(url.starts_with(origin + "/rules/")) << url;
    // Without a token, as the client downloads links.
    const httplib::Result result = server.client()->Get(url.substr(origin.size()));
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(result->body.size()));
    return result->body;
  };

  json rules = dataOf(fetchConfig(server, access))["rules"];
  for (const char* member : {"geosite_cn", "geoip_cn"}) {
    SCOPED_TRACE(member);
    const std::string bytes = download(rules[member]);
    EXPECT_GT(bytes.size(), 100u);
    EXPECT_EQ(sha256Hex(bytes), rules[member]["sha256"]);
  }

  const std::string replacement("new\0rules", 9);
  const std::string published(64, 'a');
  server.setUp("/__dev/rule_sets",
               {{"tag", "geoip-cn"}, {"content_base64", base64Encode(replacement)}, {"published_sha256", published}});
  rules = dataOf(fetchConfig(server, access))["rules"];
  EXPECT_EQ(download(rules["geoip_cn"]), replacement);
  EXPECT_EQ(rules["geoip_cn"]["sha256"], published);
  EXPECT_EQ(sha256Hex(download(rules["geosite_cn"])), rules["geosite_cn"]["sha256"]);

  const httplib::Result unknown = server.client()->Get("/rules/geoip-us.srs");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST(ClientConfig, RefusedAsTheAccountDocumentIs) {
  const TestServer server;
  const AccountApi api(server);
  api.post("/auth/register", {{"email", "unverified@example.com"},
                              {"password", testPassword},
                              {"accept_terms", true},
                              {"terms_version", "2026-01"},
                              {"pow", api.proof()}});
  const std::string unverified = accessTokenOf(api.logIn("unverified@example.com"));
  const std::string suspended = signedUpAccess(server, "suspended@example.com");
  server.setUp("/__dev/accounts/suspend", {{"email", "suspended@example.com"}, {"suspended", true}});
  const struct {
    std::string token;
    int status;
    std::string code;
  } cases[] = {
      {"", 401, "unauthenticated"},
      {"never-issued", 401, "unauthenticated"},
      {unverified, 403, "email_unverified"},
      {suspended, 403, "account_suspended"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.code);
    expectError(api.get("/me", entry.token), entry.status, entry.code);
    expectError(api.get("/client/config", entry.token), entry.status, entry.code);
  }
}

TEST(ClientConfig, DevSurfaceRefusesMalformedChangesWhole) {
  const TestServer server;
  const json nodesBefore = devGet(server, "/__dev/nodes");
  const json settingsBefore = devGet(server, "/__dev/client_config");
  const json node = nodesBefore["nodes"][0];
  const struct {
    std::string path;
    json body;
  } cases[] = {
      {"/__dev/nodes", {{"nodes", {{{"id", "only-an-id"}}}}}},
      {"/__dev/nodes", {{"nodes", json::array({withMembers(node, {{"port", "8388"}})})}}},
      {"/__dev/nodes", {{"nodes", json::array({withMembers(node, {{"weight", 1}})})}}},
      {"/__dev/nodes", {{"nodes", json::array({node})}, {"groups", {{{"id", "g"}}}}}},
      {"/__dev/nodes", {{"nodes", json::array({node})}, {"regions", json::array()}}},
      {"/__dev/rule_sets", {{"tag", "geosite-us"}, {"content_base64", ""}}},
      {"/__dev/rule_sets", {{"tag", "geoip-cn"}, {"content_base64", "not base64"}}},
      {"/__dev/client_config", {{"refresh_sec", 900}, {"dns", {{"fallback", "8.8.8.8"}}}}},
      {"/__dev/client_config", {{"hosts", {{"backups", "b.orbiq.example"}}}}},
      {"/__dev/client_config", {{"refresh", 900}}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.path + " " + entry.body.dump());
    expectError(server.client()->Post(entry.path, entry.body.dump(), "application/json"), 400, "invalid_argument");
  }
  EXPECT_EQ(devGet(server, "/__dev/nodes"), nodesBefore);
  EXPECT_EQ(devGet(server, "/__dev/client_config"), settingsBefore);
}

}  // namespace
}  // namespace orbiq::control_plane::testing

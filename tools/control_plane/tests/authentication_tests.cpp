#include "tools/control_plane/tests/test_server.h"

#include <gtest/gtest.h>

#include <regex>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

httplib::Result refresh(const TestServer& server, const json& body) {
  return server.client()->Post("/api/v1/auth/refresh", body.dump(), "application/json");
}

void expectError(const httplib::Result& result, int status, const std::string& code, const std::string& message) {
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, status);
  const json body = jsonBody(result);
  EXPECT_EQ(body["error"]["code"], code) << result->body;
  EXPECT_EQ(body["error"]["message"], message) << result->body;
  EXPECT_EQ(body["error"]["request_id"], result->get_header_value("X-Request-Id"));
}

std::chrono::system_clock::time_point parseUtc(const std::string& text) {
  std::tm parts{};
  strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

double secondsFromNow(const std::string& utcText) {
  return std::chrono::duration<double>(parseUtc(utcText) - std::chrono::system_clock::now()).count();
}

TEST(Authentication, RefreshRotatesTheTokens) {
  const TestServer server;
  server.addSession({{"refresh_token", "first-refresh"}});

  const httplib::Result first = refresh(server, {{"refresh_token", "first-refresh"}});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const json issued = jsonBody(first)["data"];
  const std::regex urlSafe("[A-Za-z0-9_-]{32,}");
  EXPECT_TRUE(std::regex_match(issued["access_token"].get<std::string>(), urlSafe)) << issued;
  EXPECT_TRUE(std::regex_match(issued["refresh_token"].get<std::string>(), urlSafe)) << issued;
  EXPECT_NE(issued["access_token"], issued["refresh_token"]);
  EXPECT_EQ(issued["token_type"], "Bearer");
  const std::string expiresAt = issued["access_expires_at"].get<std::string>();
  EXPECT_TRUE(std::regex_match(expiresAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << expiresAt;
  EXPECT_NEAR(secondsFromNow(expiresAt), 3600, 60);

  // The spent token is refused, the new one works exactly once.
  expectError(refresh(server, {{"refresh_token", "first-refresh"}}), 401, "invalid_argument", "登录已失效，请重新登录");
  const std::string secondRefresh = issued["refresh_token"].get<std::string>();
  const httplib::Result second = refresh(server, {{"refresh_token", secondRefresh}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  expectError(refresh(server, {{"refresh_token", secondRefresh}}), 401, "invalid_argument", "登录已失效，请重新登录");

  // Both access tokens issued so far open the private endpoint.
  const std::vector<std::string> accessTokens = {issued["access_token"].get<std::string>(),
                                                 jsonBody(second)["data"]["access_token"].get<std::string>()};
  for (const std::string& token : accessTokens) {
    const httplib::Result result = server.client()->Get("/api/v1/dev/private", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << result->body;
  }
}

TEST(Authentication, RefreshRefusesUnknownTokensAndMalformedBodies) {
  const TestServer server;
  expectError(refresh(server, {{"refresh_token", "never-issued"}}), 401, "invalid_argument", "登录已失效，请重新登录");
  for (const std::string body : {"not json", "{}", R"({"refresh_token": 5})", R"(["refresh_token"])", ""}) {
    const httplib::Result result = server.client()->Post("/api/v1/auth/refresh", body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << body;
    EXPECT_EQ(jsonBody(result)["error"]["code"], "invalid_argument") << body;
  }
}

TEST(Authentication, SessionLifetimeAppliesToRefreshedAccessTokens) {
  const TestServer server;
  server.addSession({{"refresh_token", "short"}, {"access_expires_in_seconds", 120}});
  server.addSession({{"refresh_token", "expired"}, {"access_expires_in_seconds", -5}});

  const httplib::Result shortLived = refresh(server, {{"refresh_token", "short"}});
  ASSERT_TRUE(shortLived);
  EXPECT_NEAR(secondsFromNow(jsonBody(shortLived)["data"]["access_expires_at"].get<std::string>()), 120, 60);

  const httplib::Result alreadyExpired = refresh(server, {{"refresh_token", "expired"}});
  ASSERT_TRUE(alreadyExpired);
  const std::string token = jsonBody(alreadyExpired)["data"]["access_token"].get<std::string>();
  expectError(server.client()->Get("/api/v1/dev/private", {{"Authorization", "Bearer " + token}}), 401, "token_expired",
              "登录已过期");
}

TEST(Authentication, PrivateEndpointNeedsAValidBearerToken) {
  const TestServer server;
  server.addSession({{"refresh_token", "r-valid"}, {"access_token", "valid-access"}});
  server.addSession(
      {{"refresh_token", "r-expired"}, {"access_token", "expired-access"}, {"access_expires_in_seconds", -1}});
  const struct {
    std::string authorization;  // empty: no header
    int status;
    std::string code;
    std::string message;
  } cases[] = {
      {"", 401, "unauthenticated", "请先登录"},
      {"Bearer unknown-access", 401, "unauthenticated", "请先登录"},
      {"Bearer ", 401, "unauthenticated", "请先登录"},
      {"Basic dmFsaWQtYWNjZXNz", 401, "unauthenticated", "请先登录"},
      {"Bearer expired-access", 401, "token_expired", "登录已过期"},
      {"Bearer valid-access", 200, "", ""},
      {"bearer valid-access", 200, "", ""},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.authorization);
    httplib::Headers headers;
    if (!entry.authorization.empty()) headers.emplace("Authorization", entry.authorization);
    const httplib::Result result = server.client()->Post("/api/v1/dev/private?x=1", headers, "payload", "text/plain");
    if (entry.status != 200) {
      expectError(result, entry.status, entry.code, entry.message);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const json echo = jsonBody(result)["data"];
    EXPECT_EQ(echo["path"], "/api/v1/dev/private");
    EXPECT_EQ(echo["query"], "x=1");
    EXPECT_EQ(echo["body"], "payload");
  }
}

}  // namespace
}  // namespace orbiq::control_plane::testing

#include "tools/control_plane/tests/test_client.h"
#include "tools/control_plane/tests/test_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

json headerPairs(const HeaderList& headers) {
  json pairs = json::array();
  for (const auto& [name, value] : headers) pairs.push_back({name, value});
  return pairs;
}

TEST(Echo, AnswersEveryMethodWithTheRequest) {
  const TestServer server;
  const auto client = server.client();
  const struct {
    std::string method;
    std::function<httplib::Result()> send;
    std::string query;
    std::string body;
  } cases[] = {
      {"GET", [&] { return client->Get("/api/v1/dev/echo?a=1&b=two"); }, "a=1&b=two", ""},
      {"POST", [&] { return client->Post("/api/v1/dev/echo", "{\"k\":\"值\"}", "application/json"); }, "",
       "{\"k\":\"值\"}"},
      {"PUT", [&] { return client->Put("/api/v1/dev/echo?x", "plain", "text/plain"); }, "x", "plain"},
      // No Content-Length at all: the server must not wait for a body.
      {"DELETE", [&] { return client->Delete("/api/v1/dev/echo"); }, "", ""},
      {"DELETE", [&] { return client->Delete("/api/v1/dev/echo", "gone", "text/plain"); }, "", "gone"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.method + " " + entry.body);
    const httplib::Result result = entry.send();
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    const json echo = jsonBody(result)["data"];
    EXPECT_EQ(echo["method"], entry.method);
    EXPECT_EQ(echo["host"], testHost);
    EXPECT_EQ(echo["path"], "/api/v1/dev/echo");
    EXPECT_EQ(echo["query"], entry.query);
    EXPECT_EQ(echo["body"], entry.body);
  }
}

TEST(Echo, KeepsHeadersAsSent) {
  const TestServer server;
  const HeaderList sent = {
      {"Zeta", "1"},  {"Host", "API.Orbiq.Test:443"}, {"alpha", "two words"},  {"X-Dup", "a"},
      {"X-Dup", "b"}, {"Accept-Encoding", "gzip"},    {"Content-Length", "5"}, {"Connection", "close"}};
  std::string request = "POST /api/v1/dev/echo?q=%20 HTTP/1.1\r\n";
  for (const auto& [name, value] : sent) request += name + ": " + value + "\r\n";
  request += "\r\nhello";

  const RawExchange exchange = exchangeRaw(server.address(), server.server().caCertificatePem(), testHost, request);
  const std::vector<RawAnswer> answers = splitAnswers(exchange.received);
  ASSERT_EQ(answers.size(), 1u) << exchange.received;
  const json echo = json::parse(answers[0].body)["data"];
  EXPECT_EQ(echo["headers"], headerPairs(sent));
  EXPECT_EQ(echo["host"], "api.orbiq.test");
  EXPECT_EQ(echo["query"], "q=%20");
  EXPECT_EQ(echo["body"], "hello");
}

TEST(Echo, OneConnectionCarriesRequestsWithAndWithoutBodies) {
  const TestServer server;
  const std::string requests =
      "GET /api/v1/dev/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
      "PUT /api/v1/dev/echo HTTP/1.1\r\nHost: b\r\n\r\n"
      "POST /api/v1/dev/echo HTTP/1.1\r\nHost: c\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  const RawExchange exchange = exchangeRaw(server.address(), server.server().caCertificatePem(), testHost, requests);
  EXPECT_TRUE(exchange.closedCleanly);
  const std::vector<RawAnswer> answers = splitAnswers(exchange.received);
  ASSERT_EQ(answers.size(), 3u) << exchange.received;
  const struct {
    const char* method;
    const char* host;
    const char* body;
  } expected[] = {{"GET", "a", "abc"}, {"PUT", "b", ""}, {"POST", "c", "ok"}};
  for (std::size_t index = 0; index < answers.size(); ++index) {
    EXPECT_EQ(answers[index].status, 200);
    const json echo = json::parse(answers[index].body)["data"];
    EXPECT_EQ(echo["method"], expected[index].method);
    EXPECT_EQ(echo["host"], expected[index].host);
    EXPECT_EQ(echo["body"], expected[index].body);
  }
}

TEST(Echo, OtherPathsAreNotFound) {
  const TestServer server;
  for (const char* path : {"/api/v1/nope", "/api/v1", "/api/v1/dev/echo/more", "/elsewhere", "/__dev/nothing"}) {
    const httplib::Result result = server.client()->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    const json body = jsonBody(result);
    EXPECT_EQ(body["error"]["code"], "not_found") << path;
    EXPECT_EQ(body["error"]["message"], "接口不存在") << path;
    EXPECT_EQ(body["error"]["request_id"], result->get_header_value("X-Request-Id")) << path;
  }
}

TEST(Echo, EveryAnswerHasItsOwnRequestId) {
  const TestServer server;
  const auto client = server.client();
  const std::regex form("req-[0-9a-f]{16}");
  std::set<std::string> seen;
  for (const char* path :
       {"/api/v1/dev/echo", "/api/v1/dev/echo", "/api/v1/missing", "/api/v1/dev/private", "/__dev/log"}) {
    const httplib::Result result = client->Get(path);
    ASSERT_TRUE(result) << path;
    const std::string id = result->get_header_value("X-Request-Id");
    EXPECT_TRUE(std::regex_match(id, form)) << path << ": " << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace orbiq::control_plane::testing

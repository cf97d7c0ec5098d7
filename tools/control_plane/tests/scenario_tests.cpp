#include "tools/control_plane/tests/test_client.h"
#include "tools/control_plane/tests/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

const std::string echoPath = "/api/v1/dev/echo";

TEST(Scenarios, ScriptedStatusBodyAndHeaders) {
  const TestServer server;
  const json errorBody = {{"error", {{"code", "unavailable"}, {"message", "服务繁忙"}}}};
  // The scenario spells the host with capitals while the client asks for the lower-case testHost,
  // so a match shows that case is ignored.
  server.addScenario({{"host", "API.orbiq.test"},
                      {"path", echoPath},
                      {"status", 503},
                      {"body", errorBody},
                      {"headers", {{"Retry-After", "7"}, {"X-Extra", "yes"}}}});
  const httplib::Result result = server.client()->Get(echoPath);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 503);
  EXPECT_EQ(jsonBody(result), errorBody);
  EXPECT_EQ(result->get_header_value("Retry-After"), "7");
  EXPECT_EQ(result->get_header_value("X-Extra"), "yes");
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_FALSE(result->get_header_value("X-Request-Id").empty());
}

TEST(Scenarios, RawBodiesAndRedirectsGoOutAsGiven) {
  const TestServer server;
  server.addScenario(
      {{"path", "/api/v1/page"}, {"raw_body", "<html>维护中</html>"}, {"headers", {{"Content-Type", "text/html"}}}});
  server.addScenario(
      {{"path", "/api/v1/moved"}, {"status", 302}, {"headers", {{"Location", "https://elsewhere.test/login"}}}});

  // The client offers compression here, which gives the missing Content-Encoding below its
  // meaning: the scripted body stays as it is even when gzip would be accepted.
  const httplib::Result page = server.client()->Get("/api/v1/page", {{"Accept-Encoding", "gzip, deflate"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<html>维护中</html>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_FALSE(page->has_header("Content-Encoding")) << "sent byte for byte, never compressed";

  const httplib::Result moved = server.client()->Get("/api/v1/moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->get_header_value("Location"), "https://elsewhere.test/login");
  EXPECT_TRUE(moved->body.empty());
}

TEST(Scenarios, MatchHostPathAndMethod) {
  const TestServer server;
  // The method is given in lower case and must still match a POST. The entries below change one
  // part of the match at a time, so a wrong status points at the part that was ignored.
  server.addScenario({{"host", testHost}, {"path", echoPath}, {"method", "post"}, {"status", 418}});
  const struct {
    std::string host;
    std::string method;
    std::string path;
    int status;
  } cases[] = {
      {testHost, "POST", echoPath, 418},
      {testHost, "GET", echoPath, 200},              // other method
      {server.address().ip, "POST", echoPath, 200},  // other host
      {testHost, "POST", echoPath + "/x", 404},      // other path
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.host + " " + entry.method + " " + entry.path);
    const auto client = server.client(entry.host);
    const httplib::Result result =
        entry.method == "GET" ? client->Get(entry.path) : client->Post(entry.path, "", "text/plain");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, entry.status);
  }
}

TEST(Scenarios, FirstMatchWinsAndTimesRunOut) {
  const TestServer server;
  // The first two requests use up the 500, the third falls through to the wildcard's single 502,
  // and the fourth finds no scenario left and gets the echo's 200.
  server.addScenario({{"path", echoPath}, {"status", 500}, {"times", 2}});
  server.addScenario({{"host", "*"}, {"path", "*"}, {"status", 502}, {"times", 1}});
  std::vector<int> statuses;
  for (int request = 0; request < 4; ++request) {
    const httplib::Result result = server.client()->Get(echoPath);
    ASSERT_TRUE(result);
    statuses.push_back(result->status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{500, 500, 502, 200}));
}

TEST(Scenarios, DelayedAnswerArrivesLate) {
  const TestServer server;
  server.addScenario({{"path", echoPath}, {"delay_ms", 300}, {"times", 1}});
  const auto start = std::chrono::steady_clock::now();
  const httplib::Result result = server.client()->Get(echoPath);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST(Scenarios, DropsFailTheRequestAndTheServerCarriesOn) {
  const TestServer server;
  const std::string request = "GET " + echoPath + " HTTP/1.1\r\nHost: api.orbiq.test\r\n\r\n";
  const std::string pem = server.server().caCertificatePem();

  // Two uses, one for the ordinary client and one for the raw exchange. A use left over would come
  // first in the list and answer the requests meant for the next scenario.
  server.addScenario({{"path", echoPath}, {"drop", "before_answer"}, {"times", 2}});
  EXPECT_FALSE(server.client()->Get(echoPath)) << "the client sees no answer";
  const RawExchange silent = exchangeRaw(server.address(), pem, testHost, request);
  EXPECT_TRUE(silent.handshakeDone);
  EXPECT_EQ(silent.received, "");
  EXPECT_FALSE(silent.closedCleanly);

  server.addScenario(
      {{"path", echoPath}, {"drop", "after_headers"}, {"status", 200}, {"body", {{"partial", true}}}, {"times", 2}});
  const httplib::Result cut = server.client()->Get(echoPath);
  EXPECT_FALSE(cut);
  // A read error, rather than a failed connection, shows that the request got through and the
  // answer broke off.
  EXPECT_EQ(cut.error(), httplib::Error::Read);
  const RawExchange truncated = exchangeRaw(server.address(), pem, testHost, request);
  EXPECT_FALSE(truncated.closedCleanly);
  const std::vector<RawAnswer> answers = splitAnswers(truncated.received);
  ASSERT_EQ(answers.size(), 1u) << truncated.received;
  EXPECT_EQ(answers[0].status, 200);
  // The 16 bytes of JSON arrive, yet the answer counts as incomplete, because its Content-Length
  // announces more than was received before the connection ended.
  EXPECT_FALSE(answers[0].complete);
  EXPECT_EQ(answers[0].body, R"({"partial":true})");
  EXPECT_FALSE(findHeader(answers[0].headers, "X-Request-Id").value_or("").empty());

  // Both scenarios are spent by now, so this request reaches the ordinary route and proves that
  // the drops hurt nothing but their own connections.
  const httplib::Result after = server.client()->Get(echoPath);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(Scenarios, MalformedScenariosAreRefused) {
  const TestServer server;
  const char* cases[] = {
      "not json",
      R"([1, 2])",
      R"({"status": "200"})",
      R"({"status": 99})",
      R"({"status": 600})",
      R"({"statuz": 200})",
      R"({"host": 5})",
      R"({"drop": "later"})",
      R"({"body": {}, "raw_body": ""})",
      R"({"raw_body": {"a": 1}})",
      R"({"raw_body": "x", "filler_bytes": 3})",
      R"({"filler_bytes": -1})",
      R"({"filler_bytes": 2147483648})",
      R"({"times": 0})",
      R"({"times": 1.5})",
      R"({"delay_ms": -1})",
      R"({"delay_ms": 18446744073709551615})",
      R"({"headers": ["X-A", "1"]})",
      R"({"headers": {"X-A": 1}})",
      R"({"headers": {"X-A": "1\r\nX-Injected: 2"}})",
      R"({"chunked": "yes"})",
      R"({"encoding": "br"})",
      R"({"act_first": 1})",
  };
  for (const char* scenario : cases) {
    const httplib::Result result = server.client()->Post("/__dev/scenarios", scenario, "application/json");
    ASSERT_TRUE(result) << scenario;
    EXPECT_EQ(result->status, 400) << scenario;
    EXPECT_EQ(jsonBody(result)["error"]["code"], "invalid_argument") << scenario;
  }
  const httplib::Result untouched = server.client()->Get(echoPath);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->status, 200) << "no refused scenario was kept";
}

TEST(Scenarios, StoppingDoesNotWaitForSlowAnswers) {
  auto server = std::make_unique<TestServer>();
  // Ten minutes is far beyond what the test could sit through, so a stop() that waited for the
  // delay would show as a hang.
  server->addScenario({{"path", echoPath}, {"delay_ms", 600000}});
  std::thread slowClient([client = server->client()] { client->Get(echoPath); });
  // The request is waiting in its delay once it appears in the log.
  while (server->loggedRequests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The stop comes before the join, since it is what ends the client's wait early; the server
  // object is destroyed after the thread no longer uses its connection.
  server->server().stop();
  slowClient.join();
  server.reset();
}

}  // namespace
}  // namespace orbiq::control_plane::testing

#include "tools/control_plane/tests/test_server.h"

#include <gtest/gtest.h>

#include <thread>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

TEST(DevSurface, LogKeepsEveryClientRequestInOrder) {
  const TestServer server;
  server.addScenario({{"path", "/api/v1/scripted"}, {"status", 204}});
  const auto client = server.client();
  client->Get("/api/v1/dev/echo?first=1", {{"X-Trace", "t1"}});
  client->Get("/__dev/log");
  client->Post("/api/v1/scripted", "second", "text/plain");
  client->Delete("/api/v1/unknown");

  const json requests = server.loggedRequests();
  ASSERT_EQ(requests.size(), 3u) << requests;
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["host"], testHost);
  EXPECT_EQ(requests[0]["path"], "/api/v1/dev/echo");
  EXPECT_EQ(requests[0]["query"], "first=1");
  EXPECT_NE(std::find(requests[0]["headers"].begin(), requests[0]["headers"].end(), json{"X-Trace", "t1"}),
            requests[0]["headers"].end())
      << requests[0]["headers"];
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(requests[1]["path"], "/api/v1/scripted");
  EXPECT_EQ(requests[1]["body"], "second");
  EXPECT_EQ(requests[2]["method"], "DELETE");
  EXPECT_EQ(requests[2]["path"], "/api/v1/unknown");
}

TEST(DevSurface, LogTellsWhatEachAnswerServed) {
  const TestServer server;
  server.addScenario({{"path", "/api/v1/scripted"}, {"status", 204}});
  server.setUp("/__dev/release", {{"installer_base64", "MDEyMzQ1Njc4OQ=="}, {"cut_transfers", 1}});  // "0123456789"
  const auto client = server.client();
  client->Get("/api/v1/scripted");
  EXPECT_FALSE(client->Get("/releases/orbiq-setup.exe")) << "the cut transfer completed";
  const httplib::Result rest = server.client()->Get("/releases/orbiq-setup.exe", {{"Range", "bytes=5-"}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->body, "56789");

  const json requests = server.loggedRequests();
  ASSERT_EQ(requests.size(), 3u) << requests;
  EXPECT_EQ(requests[0]["answer"], (json{{"status", 204}, {"content_range", nullptr}, {"body_bytes", 0}, {"cut", false}}));
  EXPECT_EQ(requests[1]["answer"], (json{{"status", 200}, {"content_range", nullptr}, {"body_bytes", 5}, {"cut", true}}));
  EXPECT_EQ(requests[2]["answer"],
            (json{{"status", 206}, {"content_range", "bytes 5-9/10"}, {"body_bytes", 5}, {"cut", false}}));
}

TEST(DevSurface, ResetForgetsScenariosSessionsAndLog) {
  const TestServer server;
  server.addScenario({{"path", "/api/v1/dev/echo"}, {"status", 500}});
  server.addSession({{"refresh_token", "kept-until-reset"}, {"access_token", "access-until-reset"}});
  server.client()->Get("/api/v1/dev/echo");
  server.setUp("/__dev/reset", json::object());

  EXPECT_TRUE(server.loggedRequests().empty());
  const httplib::Result echo = server.client()->Get("/api/v1/dev/echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 200);
  const httplib::Result refresh =
      server.client()->Post("/api/v1/auth/refresh", R"({"refresh_token": "kept-until-reset"})", "application/json");
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->status, 401);
  const httplib::Result guarded =
      server.client()->Get("/api/v1/dev/private", {{"Authorization", "Bearer access-until-reset"}});
  ASSERT_TRUE(guarded);
  EXPECT_EQ(jsonBody(guarded)["error"]["code"], "unauthenticated");
}

TEST(DevSurface, MalformedSessionsAndWrongMethodsAreRefused) {
  const TestServer server;
  const struct {
    std::string method;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"POST", "/__dev/sessions", "{}", 400},
      {"POST", "/__dev/sessions", R"({"refresh_token": ""})", 400},
      {"POST", "/__dev/sessions", R"({"refresh_token": "r", "access_token": 7})", 400},
      {"POST", "/__dev/sessions", R"({"refresh_token": "r", "access_expires_in_seconds": "60"})", 400},
      {"POST", "/__dev/sessions", R"({"refresh_token": "r", "access_expires_in_seconds": 9999999999999})", 400},
      {"POST", "/__dev/sessions", R"({"refresh_token": "r", "access_expires_in_seconds": -9223372036854775808})", 400},
      {"GET", "/__dev/sessions", "", 405},
      {"GET", "/__dev/reset", "", 405},
      {"POST", "/__dev/log", "", 405},
      {"POST", "/__dev/sessions", R"({"refresh_token": "r", "access_token": null})", 200},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.method + " " + entry.path + " " + entry.body);
    const auto client = server.client();
    const httplib::Result result =
        entry.method == "GET" ? client->Get(entry.path) : client->Post(entry.path, entry.body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, entry.status) << result->body;
  }
}

TEST(DevSurface, ListenersShareOneState) {
  const TestServer server(2);
  server.addSession({{"refresh_token", "shared"}});
  server.addScenario({{"path", "/api/v1/scripted"}, {"status", 201}});

  const auto second = server.client(testHost, 1);
  const httplib::Result scripted = second->Get("/api/v1/scripted");
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->status, 201);
  const httplib::Result refreshed =
      second->Post("/api/v1/auth/refresh", R"({"refresh_token": "shared"})", "application/json");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status, 200);
  EXPECT_EQ(server.loggedRequests().size(), 2u);
}

TEST(DevSurface, ParallelClientsAreAllAnsweredAndLogged) {
  const TestServer server(2);
  constexpr int clients = 16;
  constexpr int requestsEach = 4;
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int index = 0; index < clients; ++index) {
    threads.emplace_back([&, index] {
      const auto client = server.client(testHost, static_cast<std::size_t>(index % 2));
      client->set_keep_alive(index % 2 == 0);
      for (int request = 0; request < requestsEach; ++request) {
        const httplib::Result result = client->Post("/api/v1/dev/echo", std::to_string(index), "text/plain");
        if (result && result->status == 200 && jsonBody(result)["data"]["body"] == std::to_string(index)) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered, clients * requestsEach);
  EXPECT_EQ(server.loggedRequests().size(), static_cast<std::size_t>(clients * requestsEach));
}

}  // namespace
}  // namespace orbiq::control_plane::testing

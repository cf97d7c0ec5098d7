// The control-plane client over real TLS against the development control
// plane: three brand hosts on their own loopback addresses, trusted through
// the control plane's own CA.
#include "client/account/api_client.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "client/diagnostics/event_log.h"
#include "client/account/testing/api_failure.h"
#include "client/account/testing/handshake_dropping_network.h"
#include "client/storage/secure_store.h"
#include "client/runtime/wakeup.h"
#include "client/testing/run_task.h"
#include "common/text.h"
#include "helper/tests/network_namespace.h"
#include "tools/control_plane/control_plane_server.h"

namespace orbiq::account {
namespace {

using namespace std::chrono_literals;
using control_plane::ControlPlaneServer;
using control_plane::ListenAddress;
using nlohmann::json;
namespace fs = std::filesystem;
using testing_support::runTask;
using account::testing::apiFailure;

constexpr std::string_view brandHosts[] = {"api.brand.test", "b1.brand.test", "b2.brand.test"};

// A loopback network of our own (127.x.y.0/24) so parallel tests never meet.
std::string privateLoopbackPrefix() {
  std::random_device seed;
  std::uniform_int_distribution<int> octet(1, 250);
  return "127." + std::to_string(octet(seed)) + "." + std::to_string(octet(seed)) + ".";
}

class ControlPlaneFixture {
 public:
  explicit ControlPlaneFixture(std::string prefix, const std::string& stateName = "state")
      : prefix_(std::move(prefix)),
        server_(control_plane::ServerOptions{std::filesystem::path(folder_.path().toStdString()) / stateName,
                                             {ListenAddress{prefix_ + "2", 443}, ListenAddress{prefix_ + "3", 443},
                                              ListenAddress{prefix_ + "4", 443}},
                                             {brandHosts, brandHosts + 3}}) {}

  std::string address(int index) const { return prefix_ + std::to_string(index + 2); }
  const std::string& caPem() const { return server_.caCertificatePem(); }
  ControlPlaneServer& server() { return server_; }

 private:
  QTemporaryDir folder_;
  std::string prefix_;
  ControlPlaneServer server_;
};

// A folder in which nothing can be created, not even by root, while what is
// already in it stays readable: a secret store that cannot take a write.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(const fs::path& folder) : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = descriptor_ >= 0 && ::ioctl(descriptor_, FS_IOC_GETFLAGS, &flags_) == 0 && setFlags(flags_ | FS_IMMUTABLE_FL);
  }
  ~ImmutableFolder() {
    if (held_) setFlags(flags_);
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;

  // False where the file system has no such flag.
  bool held() const { return held_; }

 private:
  bool setFlags(int flags) { return ::ioctl(descriptor_, FS_IOC_SETFLAGS, &flags) == 0; }

  int descriptor_;
  int flags_ = 0;
  bool held_ = false;
};

HttpsClientSettings settingsTrusting(const std::string& pem, std::chrono::milliseconds connectLimit = 5s) {
  HttpsClientSettings settings;
  settings.trustedRootsPem = pem;
  settings.connectLimit = connectLimit;
  return settings;
}

// A call of the control plane's test surface on the given host.
json devCall(HttpsClient& http, const std::string& method, const std::string& path, const json& body = json::object(),
             std::string_view host = brandHosts[0]) {
  HttpRequest request;
  request.method = method;
  request.url = "https://" + std::string(host) + path;
  request.headers = {{"Content-Type", "application/json"}};
  if (method != "GET") request.body = body.dump();
  const HttpResponse response = runTask(http.fetch(std::move(request), 5s, 5s));
  EXPECT_EQ(response.head.status, 200) << path << " " << response.body;
  return json::parse(response.body, nullptr, false);
}

// "METHOD host path" of every control-plane request the server received.
std::vector<std::string> receivedRequests(HttpsClient& http, std::string_view host = brandHosts[0]) {
  std::vector<std::string> lines;
  const json logged = devCall(http, "GET", "/__dev/log", json::object(), host);
  for (const json& request : logged["data"]["requests"]) {
    lines.push_back(request["method"].get<std::string>() + " " + request["host"].get<std::string>() + " " +
                    request["path"].get<std::string>());
  }
  return lines;
}

class ApiClientOverTls : public ::testing::Test {
 protected:
  ApiClientOverTls() {
    for (int index = 0; index < 3; ++index) {
      resolver_->add(std::string(brandHosts[index]), {*IpAddress::parse(plane_.address(index))});
    }
    secrets_.useOwnerOnlyFile();
    api_.setDeviceId("0123456789abcdef0123456789abcdef");
    api_.setHostsChangedHook([this] { ++hostsChanged_; });
    api_.setSessionLostHook([this] { ++sessionsLost_; });
  }

  json dev(const std::string& method, const std::string& path, const json& body = json::object(),
           std::string_view host = brandHosts[0]) {
    return devCall(http_, method, path, body, host);
  }

  void scenario(json description) { dev("POST", "/__dev/scenarios", description); }
  std::vector<std::string> received() { return receivedRequests(http_); }

  // Whether a refresh request has reached the server (within two seconds); the
  // answer may still be on its way.
  bool refreshReachedTheServer() {
    const std::string refresh = "POST api.brand.test /api/v1/auth/refresh";
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto log = received();
      if (std::count(log.begin(), log.end(), refresh) > refreshesSeen_) {
        ++refreshesSeen_;
        return true;
      }
      QEventLoop pause;
      QTimer::singleShot(20, &pause, &QEventLoop::quit);
      pause.exec();
    }
    return false;
  }

  long refreshesSeen_ = 0;
  QTemporaryDir home_;
  ControlPlaneFixture plane_{privateLoopbackPrefix()};
  std::shared_ptr<FixedResolver> resolver_ = std::make_shared<FixedResolver>();
  HttpsClient http_{resolver_, settingsTrusting(plane_.caPem())};
  BrandHostList hosts_{brandHosts};
  storage::SecureStore secrets_{QStringLiteral("OrbiqTest"),
                                std::filesystem::path(home_.path().toStdString()) / "secrets.json"};
  ApiClient api_{http_, hosts_, secrets_, ApiClientSettings{"direct", 3s, 3s}};
  int hostsChanged_ = 0;
  int sessionsLost_ = 0;
};

TEST_F(ApiClientOverTls, SendsTheConventionalHeaders) {
  const json data = runTask(api_.get("/dev/echo", false, {{"platform", "windows"}}));
  EXPECT_EQ(data["host"], "api.brand.test");
  EXPECT_EQ(data["path"], "/api/v1/dev/echo");
  EXPECT_EQ(data["query"], "platform=windows");
  std::vector<std::string> ours;
  std::string userAgent;
  for (const json& header : data["headers"]) {
    const std::string name = header[0];
    if (name.starts_with("X-") || name == "Accept") ours.push_back(name + ": " + header[1].get<std::string>());
    if (name == "User-Agent") userAgent = header[1];
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"X-Client-Platform: windows", "X-Client-Version: 2.0.0",
                                            "Accept: application/json",
                                            "X-Device-Id: 0123456789abcdef0123456789abcdef"}));
  EXPECT_EQ(userAgent, "Client/2.0.0 (windows)");
}

TEST_F(ApiClientOverTls, FailsOverFrom503AndStaysWithTheHostThatAnswered) {
  scenario({{"host", "api.brand.test"}, {"path", "*"}, {"status", 503}});
  EXPECT_EQ(runTask(api_.get("/dev/echo", false))["host"], "b1.brand.test");
  EXPECT_EQ(hosts_.stickyHost(), "b1.brand.test");
  EXPECT_EQ(hostsChanged_, 1);
  EXPECT_EQ(runTask(api_.get("/dev/echo", false))["host"], "b1.brand.test");
  EXPECT_EQ(hostsChanged_, 1);  // the sticky host was first this time
  EXPECT_EQ(received(), (std::vector<std::string>{"GET api.brand.test /api/v1/dev/echo",
                                                  "GET b1.brand.test /api/v1/dev/echo",
                                                  "GET b1.brand.test /api/v1/dev/echo"}));
}

TEST_F(ApiClientOverTls, Only404NotFoundMovesOn) {
  scenario({{"host", "api.brand.test"}, {"path", "/api/v1/dev/echo"}, {"status", 404}, {"times", 1},
            {"body", {{"error", {{"code", "not_found"}, {"message", "接口不存在"}}}}}});
  EXPECT_EQ(runTask(api_.get("/dev/echo", false))["host"], "b1.brand.test");

  scenario({{"host", "b1.brand.test"}, {"path", "/api/v1/dev/echo"}, {"status", 404}, {"times", 1},
            {"body", {{"error", {{"code", "no_such_plan"}, {"message", "没有这个套餐"}}}}}});
  const ApiException other = apiFailure(api_.get("/dev/echo", false));
  EXPECT_EQ(other.status(), 404);
  EXPECT_EQ(other.code(), "no_such_plan");

  scenario({{"host", "b1.brand.test"}, {"path", "/api/v1/dev/echo"}, {"status", 404}, {"times", 1},
            {"raw_body", "<html>not here</html>"}});
  const ApiException page = apiFailure(api_.get("/dev/echo", false));
  EXPECT_EQ(page.code(), "bad_response");
  EXPECT_EQ(page.message(), "服务暂时不可用（404）");
  EXPECT_EQ(received().size(), 4u);  // neither of the last two tried another host
}

TEST_F(ApiClientOverTls, PostWithoutKeyIsNeverSentTwice) {
  scenario({{"host", "api.brand.test"}, {"path", "/api/v1/dev/echo"}, {"drop", "after_headers"}});
  const ApiException dropped = apiFailure(api_.post("/dev/echo", {{"a", 1}}, false));
  EXPECT_EQ(dropped.code(), "network");
  EXPECT_EQ(dropped.status(), 0);
  EXPECT_EQ(received().size(), 1u);

  const json data = runTask(api_.post("/dev/echo", {{"a", 1}}, false, newIdempotencyKey()));
  EXPECT_EQ(data["host"], "b1.brand.test");
  EXPECT_EQ(data["body"], R"({"a":1})");
  EXPECT_EQ(received().size(), 3u);
}

TEST_F(ApiClientOverTls, PostWithoutKeyIsNotResentWhenAReusedConnectionDies) {
  // A warm connection to the host, which libcurl would reuse for the next request.
  EXPECT_EQ(runTask(api_.get("/dev/echo", false))["host"], "api.brand.test");
  scenario({{"host", "api.brand.test"}, {"path", "/api/v1/dev/echo"}, {"drop", "before_answer"}, {"times", 1}});
  const ApiException dropped = apiFailure(api_.post("/dev/echo", {{"a", 1}}, false));
  EXPECT_EQ(dropped.code(), "network");
  EXPECT_EQ(received(), (std::vector<std::string>{"GET api.brand.test /api/v1/dev/echo",
                                                  "POST api.brand.test /api/v1/dev/echo"}))
      << "the server got the POST once";
}

TEST_F(ApiClientOverTls, SlowAnswerTimesOutAndOnlyARepeatableRequestMovesOn) {
  // Answers take longer than the client's 3 s limit on the first host.
  scenario({{"host", "api.brand.test"}, {"path", "/api/v1/dev/echo"}, {"delay_ms", 3500}});
  const ApiException timedOut = apiFailure(api_.post("/dev/echo", {{"pay", 1}}, false));
  EXPECT_EQ(timedOut.code(), "network");
  EXPECT_EQ(received(), (std::vector<std::string>{"POST api.brand.test /api/v1/dev/echo"}));
  EXPECT_EQ(runTask(api_.get("/dev/echo", false))["host"], "b1.brand.test");
}

// The first brand host leads to the given address; the others answer.
std::shared_ptr<FixedResolver> firstHostAt(const std::string& address, const ControlPlaneFixture& plane) {
  auto resolver = std::make_shared<FixedResolver>();
  resolver->add(std::string(brandHosts[0]), {*IpAddress::parse(address)});
  for (int index = 1; index < 3; ++index) {
    resolver->add(std::string(brandHosts[index]), {*IpAddress::parse(plane.address(index))});
  }
  return resolver;
}

// Keyless POSTs (sign-in, registration, the token refresh and sign-out are all
// of this kind) to a first brand host where no connection ever stands: the host
// saw nothing, so the next one gets them.
void expectKeylessPostsMoveOn(HttpsClient& http, storage::SecureStore& secrets) {
  BrandHostList hosts{brandHosts};
  ApiClient api{http, hosts, secrets, ApiClientSettings{"direct", 3s, 3s}};
  diagnostics::EventLog::instance().add("test", "keyless posts start");
  const json echoed = runTask(api.post("/dev/echo", {{"a", 1}}, false));
  EXPECT_EQ(echoed["host"], "b1.brand.test");
  EXPECT_EQ(hosts.stickyHost(), "b1.brand.test");
  const auto lines = diagnostics::EventLog::instance().lines();
  const auto start = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
    return line.ends_with("[test] keyless posts start");
  });
  EXPECT_TRUE(std::any_of(lines.rbegin(), start, [](const std::string& line) {
    return line.ends_with("[net] POST /dev/echo via api.brand.test unreachable: connection");
  }));

  BrandHostList fresh{brandHosts};  // no sticky host: the refresh starts at the silent one again
  ApiClient refreshing{http, fresh, secrets, ApiClientSettings{"direct", 3s, 3s}};
  devCall(http, "POST", "/__dev/sessions", {{"refresh_token", "refresh-over"}}, brandHosts[1]);
  runTask(secrets.write("rt", "refresh-over"));
  runTask(refreshing.refresh());
  EXPECT_TRUE(runTask(refreshing.hasSession()));
  EXPECT_EQ(receivedRequests(http, brandHosts[1]),
            (std::vector<std::string>{"POST b1.brand.test /api/v1/dev/echo", "POST b1.brand.test /api/v1/auth/refresh"}));
}

TEST_F(ApiClientOverTls, KeylessPostsMoveOnFromAHostThatNeverCompletesTheHandshake) {
  // The kernel takes the connection into the backlog; no TLS ever answers it. The
  // connection limit is above the 3 s answer limit, which starts only once the
  // request is out.
  const int silent = nexgate::testing::listeningSocket(plane_.address(7).c_str(), 443);
  ASSERT_GE(silent, 0);
  HttpsClient http(firstHostAt(plane_.address(7), plane_), settingsTrusting(plane_.caPem(), 4s));
  expectKeylessPostsMoveOn(http, secrets_);
  ::close(silent);
}

TEST(ApiClientBehindAFirewall, KeylessPostsMoveOnFromAHostThatDropsTheHandshake) {
  if (const std::string reason = account::testing::HandshakeDroppingNetwork::unavailableReason(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::string prefix = privateLoopbackPrefix();
  account::testing::HandshakeDroppingNetwork network(prefix + "9");
  ASSERT_EQ(network.failure(), "");
  // The control plane and the transport's engine live in the namespace; this thread comes back.
  struct Stack {
    explicit Stack(const std::string& prefix) : plane(prefix) {}
    ControlPlaneFixture plane;
    HttpsClient http{firstHostAt(plane.address(7), plane), settingsTrusting(plane.caPem(), 2s)};
  };
  std::unique_ptr<Stack> stack = network.inside([&prefix] { return std::make_unique<Stack>(prefix); });
  QTemporaryDir home;
  storage::SecureStore secrets{QStringLiteral("OrbiqTest"), std::filesystem::path(home.path().toStdString()) / "s.json"};
  secrets.useOwnerOnlyFile();
  expectKeylessPostsMoveOn(stack->http, secrets);
}

TEST_F(ApiClientOverTls, ConcurrentRequestsShareOneRefresh) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-one"}});
  runTask(secrets_.write("rt", "refresh-one"));
  std::vector<QCoro::Task<json>> requests;
  for (int index = 0; index < 10; ++index) requests.push_back(api_.get("/dev/private"));
  for (auto& request : requests) EXPECT_EQ(runTask(std::move(request))["path"], "/api/v1/dev/private");
  const auto log = received();
  EXPECT_EQ(std::count(log.begin(), log.end(), "POST api.brand.test /api/v1/auth/refresh"), 1);
  EXPECT_EQ(log.size(), 11u);
  // The refresh token was rotated and the new one stored.
  const auto stored = runTask(secrets_.read("rt"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(*stored, "refresh-one");
}

TEST_F(ApiClientOverTls, RejectedTokenIsRefreshedOnceAndTheRequestRepeated) {
  // The server no longer knows the access token the client holds (no expiry known).
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-two"}});
  runTask(api_.saveTokens(TokenGrant{"access-forgotten", "refresh-two", std::nullopt}));
  EXPECT_EQ(runTask(api_.get("/dev/private"))["path"], "/api/v1/dev/private");
  EXPECT_EQ(received(), (std::vector<std::string>{"GET api.brand.test /api/v1/dev/private",
                                                  "POST api.brand.test /api/v1/auth/refresh",
                                                  "GET api.brand.test /api/v1/dev/private"}));
}

TEST_F(ApiClientOverTls, SigningOutOrInDuringARefreshIsNotUndone) {
  // Signing out while the refresh is on its way: nothing of it is stored.
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-out"}});
  runTask(secrets_.write("rt", "refresh-out"));
  scenario({{"host", "*"}, {"path", "/api/v1/auth/refresh"}, {"delay_ms", 300}, {"times", 1}, {"status", 200},
            {"body", {{"data", {{"access_token", "access-late"}, {"refresh_token", "refresh-late"}}}}}});
  auto pending = api_.get("/dev/private");
  ASSERT_TRUE(refreshReachedTheServer());
  runTask(api_.clearSession());
  EXPECT_EQ(apiFailure(std::move(pending)).code(), "no_session");
  EXPECT_EQ(runTask(secrets_.read("rt")), std::nullopt);
  EXPECT_FALSE(runTask(api_.hasSession()));

  // Signing in as someone else meanwhile: the new account's tokens stay.
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-old"}});
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-new"}, {"access_token", "access-new"}});
  runTask(secrets_.write("rt", "refresh-old"));
  scenario({{"host", "*"}, {"path", "/api/v1/auth/refresh"}, {"delay_ms", 300}, {"times", 1}, {"status", 200},
            {"body", {{"data", {{"access_token", "access-old"}, {"refresh_token", "refresh-old-2"}}}}}});
  auto waiting = api_.get("/dev/private");
  ASSERT_TRUE(refreshReachedTheServer());
  runTask(api_.saveTokens(TokenGrant{"access-new", "refresh-new", std::nullopt}));
  EXPECT_EQ(runTask(std::move(waiting))["path"], "/api/v1/dev/private");
  EXPECT_EQ(runTask(secrets_.read("rt")), "refresh-new");
  EXPECT_EQ(sessionsLost_, 0);
}

TEST_F(ApiClientOverTls, AnAnswerForASessionThatEndedMeanwhileIsDropped) {
  struct Case {
    const char* name;
    int status;
    json body;
    bool signInAgain;  // the session ends by a sign-in of someone else, not a sign-out
  };
  const std::vector<Case> cases{
      {"a success, then a sign-out", 200, {{"data", {{"user", "old"}}}}, false},
      {"a refusal, then a sign-out", 403, {{"error", {{"code", "email_unverified"}, {"message", "x"}}}}, false},
      {"an expired token, then a sign-out", 401, {{"error", {{"code", "token_expired"}, {"message", "x"}}}}, false},
      {"a success, then another sign-in", 200, {{"data", {{"user", "old"}}}}, true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-held"}, {"access_token", "access-held"}});
    runTask(api_.saveTokens(TokenGrant{"access-held", "refresh-held", std::nullopt}));
    scenario({{"host", "*"}, {"path", "/api/v1/dev/private"}, {"delay_ms", 400}, {"times", 1},
              {"status", testCase.status}, {"body", testCase.body}});
    const std::size_t before = received().size();
    auto held = api_.get("/dev/private");
    ASSERT_TRUE(testing_support::waitUntil([&] { return received().size() > before; }, 2s));
    if (testCase.signInAgain) {
      runTask(api_.saveTokens(TokenGrant{"access-next", "refresh-next", std::nullopt}));
    } else {
      runTask(api_.clearSession());
    }
    EXPECT_EQ(apiFailure(std::move(held)).code(), "no_session");
    EXPECT_EQ(received().size(), before + 1) << "nothing refreshed or repeated for the old session";
    EXPECT_EQ(sessionsLost_, 0);
  }
}

TEST_F(ApiClientOverTls, ALateTokenExpiredKeepsTheFreshToken) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-late"}});
  runTask(api_.saveTokens(TokenGrant{"access-forgotten", "refresh-late", std::nullopt}));
  // This request's rejection arrives after the other request's refresh is done.
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"status", 401}, {"delay_ms", 400}, {"times", 1},
            {"body", {{"error", {{"code", "token_expired"}, {"message", "expired"}}}}}});
  auto slow = api_.get("/dev/echo");
  EXPECT_EQ(runTask(api_.get("/dev/private"))["path"], "/api/v1/dev/private");
  EXPECT_EQ(runTask(std::move(slow))["path"], "/api/v1/dev/echo");
  const auto log = received();
  EXPECT_EQ(std::count(log.begin(), log.end(), "POST api.brand.test /api/v1/auth/refresh"), 1)
      << "the fresh token is used, not thrown away";
}

TEST_F(ApiClientOverTls, TokenWithinThirtySecondsOfExpiryIsRefreshedFirst) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-soon"}, {"access_token", "access-soon"}});
  runTask(api_.saveTokens(TokenGrant{"access-soon", "refresh-soon", std::chrono::system_clock::now() + 29s}));
  EXPECT_EQ(runTask(api_.get("/dev/private"))["path"], "/api/v1/dev/private");
  EXPECT_EQ(received(), (std::vector<std::string>{"POST api.brand.test /api/v1/auth/refresh",
                                                  "GET api.brand.test /api/v1/dev/private"}));
  // The fresh grant runs for an hour: the next request goes straight out.
  EXPECT_EQ(runTask(api_.get("/dev/private"))["path"], "/api/v1/dev/private");
  EXPECT_EQ(received().size(), 3u);
}

TEST_F(ApiClientOverTls, RejectedRefreshSignsOutButAFailedOneDoesNot) {
  runTask(secrets_.write("rt", "never-issued"));
  const ApiException rejected = apiFailure(api_.get("/dev/private"));
  EXPECT_EQ(rejected.status(), 401);
  EXPECT_EQ(rejected.code(), "invalid_argument");
  EXPECT_EQ(runTask(secrets_.read("rt")), std::nullopt);
  EXPECT_EQ(sessionsLost_, 1);
  EXPECT_FALSE(runTask(api_.hasSession()));

  const ApiException noSession = apiFailure(api_.get("/dev/private"));
  EXPECT_EQ(noSession.code(), "no_session");
  EXPECT_EQ(noSession.status(), 401);

  runTask(secrets_.write("rt", "kept"));
  scenario({{"host", "*"}, {"path", "/api/v1/auth/refresh"}, {"drop", "after_headers"}});
  EXPECT_EQ(apiFailure(api_.get("/dev/private")).code(), "network");
  EXPECT_EQ(runTask(secrets_.read("rt")), "kept");
  EXPECT_EQ(sessionsLost_, 1);
}

TEST_F(ApiClientOverTls, ARefreshWhoseNewTokenCannotBeStoredIsAFailedRefresh) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-unsaved"}});
  runTask(secrets_.write("rt", "refresh-unsaved"));
  {
    const ImmutableFolder locked(home_.path().toStdString());
    if (!locked.held()) GTEST_SKIP() << "no immutable folders on this file system";
    const ApiException failed = apiFailure(api_.get("/dev/private"));
    EXPECT_EQ(failed.code(), "secure_store");
    EXPECT_EQ(failed.status(), 0);
    EXPECT_FALSE(failed.isNetworkError());
    EXPECT_FALSE(failed.isAuthError());
  }
  // Nothing of the grant was taken: the stored token is the one sent, and no
  // access token from the lost grant is held.
  EXPECT_EQ(runTask(secrets_.read("rt")), "refresh-unsaved");
  EXPECT_EQ(sessionsLost_, 0);
  EXPECT_EQ(received(), (std::vector<std::string>{"POST api.brand.test /api/v1/auth/refresh"}));
  // This server rotates refresh tokens, so the next refresh is refused and signs
  // out now, not silently at the next start.
  EXPECT_EQ(apiFailure(api_.get("/dev/private")).code(), "invalid_argument");
  EXPECT_EQ(sessionsLost_, 1);
  EXPECT_FALSE(runTask(api_.hasSession()));
  EXPECT_EQ(received(), (std::vector<std::string>{"POST api.brand.test /api/v1/auth/refresh",
                                                  "POST api.brand.test /api/v1/auth/refresh"}));
}

TEST_F(ApiClientOverTls, RateLimitMessageAndUpgradeHook) {
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"status", 429}, {"times", 1}, {"headers", {{"Retry-After", "12"}}},
            {"body", {{"error", {{"code", "rate_limited"}, {"message", "请求过于频繁"}, {"request_id", "r-9"}}}}}});
  const ApiException limited = apiFailure(api_.get("/dev/echo", false));
  EXPECT_EQ(limited.retryAfter(), 12s);
  EXPECT_EQ(userMessage(limited), "操作太频繁，请 12 秒后再试");
  const auto lines = diagnostics::EventLog::instance().lines();
  EXPECT_NE(lines.back().find("[api] error 429 rate_limited rid=r-9"), std::string::npos) << lines.back();

  int upgrades = 0;
  api_.setUpgradeRequiredHook([&upgrades] { ++upgrades; });
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"status", 426}, {"times", 1},
            {"body", {{"error", {{"code", "upgrade_required"}, {"message", "请升级"}}}}}});
  EXPECT_EQ(apiFailure(api_.get("/dev/echo", false)).code(), "upgrade_required");
  EXPECT_EQ(upgrades, 1);
}

TEST_F(ApiClientOverTls, AnOversizedAnswerIsABadResponseNotAMemoryProblem) {
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"filler_bytes", 9 << 20}});
  const ApiException refused = apiFailure(api_.get("/dev/echo", false));
  EXPECT_EQ(refused.code(), "bad_response");
  EXPECT_EQ(received().size(), 1u) << "a broken answer is not tried on the next host";
}

TEST_F(ApiClientOverTls, AnUnreadStreamPausesItsTransfer) {
  constexpr std::size_t size = 32 << 20;
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"filler_bytes", size}});
  HttpRequest request;
  request.url = "https://api.brand.test/api/v1/dev/echo";
  std::unique_ptr<HttpStream> stream = runTask(http_.open(std::move(request), 5s, std::nullopt));
  // Nobody reads for a while: what waits in memory stays near the limit.
  QEventLoop pause;
  QTimer::singleShot(700, &pause, &QEventLoop::quit);
  pause.exec();
  EXPECT_LE(stream->unreadBytes(), HttpStream::unreadLimit + (256 << 10));
  std::size_t total = 0;
  while (const std::optional<std::string> piece = runTask(stream->next(10s))) total += piece->size();
  EXPECT_EQ(total, size) << "the paused transfer goes on once read";
  EXPECT_EQ(stream->unreadBytes(), 0u);
}

TEST_F(ApiClientOverTls, ShutdownEndsOpenTransfersAndJoinsTheTransport) {
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"delay_ms", 5000}});
  HttpRequest request;
  request.url = "https://api.brand.test/api/v1/dev/echo";
  auto waiting = http_.fetch(request, 10s, 10s);
  QTimer::singleShot(100, [this] { http_.shutdown(); });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(runTask(std::move(waiting)), TransferFailed) << "the waiting request resumes with a failure";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_THROW(runTask(http_.fetch(request, 10s, 10s)), TransferFailed) << "nothing is sent after the end";
  http_.shutdown();  // again: nothing to do
}

// Sockets this process holds (the in-process control plane's included).
std::size_t openSockets() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
  }
  return count;
}

TEST_F(ApiClientOverTls, IdleConnectionsAreClosed) {
  for (const auto idleLimit : {std::chrono::milliseconds(300), std::chrono::milliseconds(3600000)}) {
    HttpsClientSettings settings = settingsTrusting(plane_.caPem());
    settings.idleLimit = idleLimit;
    HttpsClient http(resolver_, settings);
    const std::size_t before = openSockets();
    HttpRequest request;
    request.url = "https://api.brand.test/api/v1/dev/echo";
    EXPECT_EQ(runTask(http.fetch(request, 5s, 5s)).head.status, 200);
    QEventLoop pause;
    QTimer::singleShot(1800, &pause, &QEventLoop::quit);
    pause.exec();
    if (idleLimit < 1s) {
      EXPECT_EQ(openSockets(), before) << "the idle connection was closed";
    } else {
      EXPECT_GT(openSockets(), before) << "kept for reuse within the limit";
    }
  }
}

TEST_F(ApiClientOverTls, BoundedDownloadCountsWhatArrivesAfterDecompression) {
  // No length announced (chunked), or only the compressed one: the running total decides.
  struct Case {
    const char* name;
    bool chunked;
    bool gzip;
  };
  for (const Case& c : {Case{"chunked", true, false}, Case{"compressed", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    json description = {{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"filler_bytes", 3 << 20}, {"times", 2}};
    if (c.chunked) description["chunked"] = true;
    if (c.gzip) description["encoding"] = "gzip";
    scenario(description);
    EXPECT_EQ(apiFailure(api_.boundedDownload("/api/v1/dev/echo", 1 << 20)).code(), "too_large");
    EXPECT_EQ(runTask(api_.boundedDownload("/api/v1/dev/echo", 4 << 20)), std::string(3 << 20, 'x'));
  }
  // An API answer that unpacks past the cap is refused however small it travelled.
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"filler_bytes", 9 << 20}, {"encoding", "gzip"}});
  EXPECT_EQ(apiFailure(api_.get("/dev/echo", false)).code(), "bad_response");
}

TEST_F(ApiClientOverTls, ARefusedDownloadIsNotDrainedFromATricklingServer) {
  // Sixteen pieces, two seconds apart: reading the refused body would take half a minute.
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"status", 500}, {"filler_bytes", 1 << 20},
            {"chunk_delay_ms", 2000}});
  const auto started = std::chrono::steady_clock::now();
  const ApiException refused = apiFailure(api_.download("/api/v1/dev/echo"));
  EXPECT_EQ(refused.code(), "bad_response");
  EXPECT_EQ(refused.status(), 500);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ApiClientOverTls, DownloadsEndAtTheirDeadlineHoweverSteadilyTheyTrickle) {
  // Eight pieces 700 ms apart: each within the 3 s piece limit, all of them past the 2 s deadline.
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"filler_bytes", 8 * 64 * 1024}, {"chunk_delay_ms", 700}});
  ApiClientSettings settings{"direct", 3s, 3s};
  settings.downloadDeadline = 2s;
  settings.boundedDownloadDeadline = 2s;
  ApiClient api{http_, hosts_, secrets_, settings};
  EXPECT_EQ(apiFailure(api.boundedDownload("/api/v1/dev/echo", 1 << 20)).code(), "network");

  std::unique_ptr<HttpStream> stream = runTask(api.download("/api/v1/dev/echo"));
  try {
    while (runTask(stream->next(3s))) {
    }
    ADD_FAILURE() << "the whole download arrived";
  } catch (const TransferFailed& error) {
    EXPECT_EQ(error.kind(), TransferFailed::Kind::timeout) << error.what();
  }
}

TEST_F(ApiClientOverTls, RedirectsAreReturnedNotFollowed) {
  scenario({{"host", "*"}, {"path", "/api/v1/dev/echo"}, {"status", 302},
            {"headers", {{"Location", "https://b1.brand.test/api/v1/dev/echo"}}}});
  ApiRequest request;
  request.path = "/dev/echo";
  request.auth = false;
  request.acceptedStatuses = {302};
  const ApiResponse response = runTask(api_.request(request));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.headers.at("location"), "https://b1.brand.test/api/v1/dev/echo");
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(ApiClientOverTls, NoProxyEvenWhenTheEnvironmentNamesOne) {
  qputenv("https_proxy", "http://127.0.0.1:9");
  qputenv("HTTPS_PROXY", "http://127.0.0.1:9");
  qputenv("ALL_PROXY", "http://127.0.0.1:9");
  const json data = runTask(api_.get("/dev/echo", false));
  qunsetenv("https_proxy");
  qunsetenv("HTTPS_PROXY");
  qunsetenv("ALL_PROXY");
  EXPECT_EQ(data["host"], "api.brand.test");
}

TEST_F(ApiClientOverTls, OnlyHttps) {
  HttpRequest request;
  request.url = "http://api.brand.test/api/v1/dev/echo";
  try {
    runTask(http_.fetch(request, 3s, 3s));
    ADD_FAILURE() << "an http URL was served";
  } catch (const HostUnreachable& error) {
    EXPECT_EQ(error.cause(), UnreachableCause::httpsOnly);
    EXPECT_STREQ(error.what(), "HostUnreachable(api.brand.test): https only");
  }
  EXPECT_TRUE(received().empty());
}

TEST_F(ApiClientOverTls, AddressesAreTriedOneAfterAnother) {
  // The first address refuses (nothing listens on .9), the second answers.
  resolver_ = std::make_shared<FixedResolver>();
  resolver_->add("api.brand.test", {*IpAddress::parse(plane_.address(7)), *IpAddress::parse(plane_.address(0))});
  HttpsClient http(resolver_, settingsTrusting(plane_.caPem()));
  HttpRequest request;
  request.url = "https://api.brand.test/api/v1/dev/echo";
  EXPECT_EQ(runTask(http.fetch(request, 5s, 5s)).head.status, 200);
}

TEST_F(ApiClientOverTls, ForeignRootFailsAsTls) {
  // A second control plane with its own CA, which this client does not trust,
  // not even when OpenSSL's environment points at it.
  ControlPlaneFixture foreign(privateLoopbackPrefix(), "foreign");
  QTemporaryDir trustFolder;
  const QString foreignCa = trustFolder.filePath(QStringLiteral("foreign.pem"));
  {
    std::ofstream(foreignCa.toStdString()) << foreign.caPem();
  }
  qputenv("SSL_CERT_FILE", foreignCa.toUtf8());
  qputenv("SSL_CERT_DIR", trustFolder.path().toUtf8());
  resolver_ = std::make_shared<FixedResolver>();
  for (int index = 0; index < 3; ++index) {
    resolver_->add(std::string(brandHosts[index]), {*IpAddress::parse(foreign.address(index))});
  }
  HttpsClient http(resolver_, settingsTrusting(plane_.caPem()));
  ApiClient api(http, hosts_, secrets_, ApiClientSettings{"direct", 3s, 3s});
  const ApiException error = apiFailure(api.get("/dev/echo", false));
  qunsetenv("SSL_CERT_FILE");
  qunsetenv("SSL_CERT_DIR");
  EXPECT_EQ(error.code(), "tls");
  EXPECT_EQ(userMessage(error), "安全连接校验失败，请检查网络或系统时间");
}

TEST_F(ApiClientOverTls, BoundedDownloadStopsAtTheLimit) {
  scenario({{"host", "*"}, {"path", "/files/rules.srs"}, {"status", 200}, {"raw_body", std::string(5000, 'r')}});
  EXPECT_EQ(runTask(api_.boundedDownload("/files/rules.srs", 5000)).size(), 5000u);
  const ApiException tooLarge = apiFailure(api_.boundedDownload("/files/rules.srs", 4999));
  EXPECT_EQ(tooLarge.code(), "too_large");
  EXPECT_EQ(tooLarge.message(), "文件过大");
  EXPECT_EQ(apiFailure(api_.boundedDownload("https://elsewhere.test/files/rules.srs", 10)).code(), "untrusted_url");
  scenario({{"host", "*"}, {"path", "/files/missing.srs"}, {"status", 404}, {"raw_body", "gone"}});
  const ApiException missing = apiFailure(api_.boundedDownload("https://b1.brand.test/files/missing.srs", 10));
  EXPECT_EQ(missing.code(), "bad_response");
  EXPECT_EQ(missing.message(), "下载失败（404）");
}

TEST_F(ApiClientOverTls, UploadsOneFilePartWithTheToken) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-up"}});
  runTask(secrets_.write("rt", "refresh-up"));
  scenario({{"host", "*"}, {"path", "/api/v1/cs/attachments"}, {"method", "POST"}, {"status", 200},
            {"body", {{"data", {{"attachment_id", "att-1"}}}}}});
  const json data = runTask(api_.uploadAttachment("fake image bytes", "截图.png", "image/png"));
  EXPECT_EQ(data["attachment_id"], "att-1");
  const json logged = dev("GET", "/__dev/log");
  const json& upload = logged["data"]["requests"].back();
  EXPECT_EQ(upload["path"], "/api/v1/cs/attachments");
  const std::string body = upload["body"];
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"file\"; filename=\"截图.png\""), std::string::npos);
  EXPECT_NE(body.find("Content-Type: image/png\r\n\r\nfake image bytes\r\n--"), std::string::npos) << body;
  bool hasToken = false;
  for (const json& header : upload["headers"]) {
    if (header[0] == "Authorization") hasToken = header[1].get<std::string>().starts_with("Bearer ");
  }
  EXPECT_TRUE(hasToken);
}

TEST_F(ApiClientOverTls, AnUploadMovesOnOnlyFromAHostItCouldNotReach) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-move"}, {"access_token", "access-move"}});
  scenario({{"host", "*"}, {"path", "/api/v1/cs/attachments"}, {"method", "POST"}, {"status", 200}, {"times", 1},
            {"body", {{"data", {{"attachment_id", "att-2"}}}}}});
  // The first brand host leads nowhere (nothing listens there): the next one gets the upload.
  auto resolver = std::make_shared<FixedResolver>();
  resolver->add(std::string(brandHosts[0]), {*IpAddress::parse(plane_.address(7))});
  resolver->add(std::string(brandHosts[1]), {*IpAddress::parse(plane_.address(1))});
  HttpsClient http(resolver, settingsTrusting(plane_.caPem()));
  BrandHostList hosts{brandHosts};
  ApiClient api{http, hosts, secrets_, ApiClientSettings{"direct", 3s, 3s}};
  runTask(api.saveTokens(TokenGrant{"access-move", "refresh-move", std::nullopt}));
  EXPECT_EQ(runTask(api.uploadAttachment("bytes", "a.png", "image/png"))["attachment_id"], "att-2");
  EXPECT_EQ(received(), (std::vector<std::string>{"POST b1.brand.test /api/v1/cs/attachments"}));

  // A failure after the upload reached a host is final: the next host never sees it.
  scenario({{"host", "*"}, {"path", "/api/v1/cs/attachments"}, {"drop", "after_headers"}});
  runTask(api_.saveTokens(TokenGrant{"access-move", "refresh-move", std::nullopt}));
  EXPECT_EQ(apiFailure(api_.uploadAttachment("bytes", "a.png", "image/png")).code(), "network");
  const auto log = received();
  EXPECT_EQ(std::count(log.begin(), log.end(), "POST api.brand.test /api/v1/cs/attachments"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "POST b1.brand.test /api/v1/cs/attachments"), 1) << "only the first";
}

TEST_F(ApiClientOverTls, DownloadsCarryNoTokenAndNoApiHeaders) {
  dev("POST", "/__dev/sessions", {{"refresh_token", "refresh-dl"}, {"access_token", "access-dl"}});
  runTask(api_.saveTokens(TokenGrant{"access-dl", "refresh-dl", std::nullopt}));
  const auto sentHeaders = [](const json& echo) {
    std::vector<std::string> names;
    for (const json& header : echo["data"]["headers"]) names.push_back(toLowerAscii(header[0].get<std::string>()));
    return names;
  };
  // Links may point at hosts the user does not know: nothing of the session goes there.
  const json bounded = json::parse(runTask(api_.boundedDownload("/api/v1/dev/echo", 1 << 20)));
  std::unique_ptr<HttpStream> stream = runTask(api_.download("/api/v1/dev/echo"));
  std::string streamed;
  while (const std::optional<std::string> piece = runTask(stream->next(5s))) streamed += *piece;
  for (const json& echo : {bounded, json::parse(streamed)}) {
    const std::vector<std::string> names = sentHeaders(echo);
    ASSERT_FALSE(names.empty()) << echo.dump();
    for (const char* forbidden : {"authorization", "accept", "x-device-id"}) {
      EXPECT_EQ(std::count(names.begin(), names.end(), forbidden), 0) << forbidden << " in " << echo.dump();
    }
  }
}

// A resolver that always fails, for the chain's rules.
class FailingResolver final : public NameResolver {
 public:
  explicit FailingResolver(std::string why) : why_(std::move(why)) {}
  QCoro::Task<std::vector<IpAddress>> lookup(std::string, std::chrono::milliseconds) override {
    throw ResolutionFailed(why_);
    co_return std::vector<IpAddress>{};
  }

 private:
  std::string why_;
};

// A resolver that notes the budget it got and uses the given share of it.
class PatientResolver final : public NameResolver {
 public:
  explicit PatientResolver(double share) : share_(share) {}
  QCoro::Task<std::vector<IpAddress>> lookup(std::string, std::chrono::milliseconds budget) override {
    budgets.push_back(budget);
    const auto used = std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(budget.count()) * share_));
    const auto elapsed = std::make_shared<runtime::Latch>();
    QTimer::singleShot(used, Qt::PreciseTimer, [elapsed] { elapsed->set(); });
    co_await elapsed->wait();
    co_return std::vector<IpAddress>{};
  }
  std::vector<std::chrono::milliseconds> budgets;

 private:
  double share_;
};

TEST(ResolverChain, AllResolversShareOneBudget) {
  // Each resolver gets only what is left, so the connection limit covers resolution too.
  auto first = std::make_shared<PatientResolver>(0.5);
  auto second = std::make_shared<PatientResolver>(1.5);  // overruns what it was given
  auto third = std::make_shared<PatientResolver>(0.0);
  ResolverChain chain({first, second, third});
  const auto started = std::chrono::steady_clock::now();
  try {
    runTask(chain.lookup("api.brand.test", 400ms));
    ADD_FAILURE() << "resolved";
  } catch (const ResolutionFailed& error) {
    EXPECT_STREQ(error.what(), "name resolution: timed out");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  ASSERT_EQ(first->budgets.size(), 1u);
  EXPECT_GE(first->budgets[0], 390ms);
  EXPECT_LE(first->budgets[0], 400ms);
  ASSERT_EQ(second->budgets.size(), 1u);
  EXPECT_LE(second->budgets[0], 220ms) << "the second gets what the first left";
  EXPECT_TRUE(third->budgets.empty()) << "nothing is left for the third";
}

TEST(ResolverChain, FirstResolverWithAnAddressWins) {
  auto empty = std::make_shared<FixedResolver>();
  auto known = std::make_shared<FixedResolver>();
  known->add("Api.Brand.Test", {*IpAddress::parse("192.0.2.1"), *IpAddress::parse("2001:db8::1")});
  auto other = std::make_shared<FixedResolver>();
  other->add("api.brand.test", {*IpAddress::parse("198.51.100.1")});

  ResolverChain chain({std::make_shared<FailingResolver>("system resolver: down"), empty, known, other});
  const auto addresses = runTask(chain.lookup("api.brand.test"));
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].text(), "192.0.2.1");

  ResolverChain failing({std::make_shared<FailingResolver>("first"), empty, std::make_shared<FailingResolver>("last")});
  try {
    runTask(failing.lookup("api.brand.test"));
    ADD_FAILURE() << "resolved";
  } catch (const ResolutionFailed& error) {
    EXPECT_STREQ(error.what(), "last");
  }
  ResolverChain nothing({empty});
  try {
    runTask(nothing.lookup("api.brand.test"));
    ADD_FAILURE() << "resolved";
  } catch (const ResolutionFailed& error) {
    EXPECT_STREQ(error.what(), "no address for host");
  }
}

TEST(SystemResolver, ResolvesLiteralsAndLocalNames) {
  SystemResolver resolver;
  const auto literal = runTask(resolver.lookup("127.0.0.7"));
  ASSERT_EQ(literal.size(), 1u);
  EXPECT_EQ(literal[0].text(), "127.0.0.7");
  EXPECT_TRUE(runTask(resolver.lookup("no-such-host.invalid")).empty());
}

}  // namespace
}  // namespace orbiq::account

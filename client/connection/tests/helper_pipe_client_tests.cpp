// The pipe client against the real helper (a private Nexgate in console mode)
// and against a scripted endpoint for answers the helper never gives.
#include "client/connection/helper_pipe_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "client/connection/helper_resolver.h"
#include "client/connection/testing/held_helper_connections.h"
#include "client/platform/linux/unix_socket_pipe.h"
#include "client/testing/run_task.h"
#include "common/sha256.h"
#include "helper/tests/fake_helper_endpoint.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

namespace orbiq::connection {
namespace {

using namespace std::chrono_literals;
using nexgate::testing::FakeHelperEndpoint;
using nexgate::testing::NexgateProcess;
using nexgate::testing::PipeFolder;
using nexgate::testing::TemporaryDirectory;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_support::runTask;
using testing_support::spinEventLoop;
using testing_support::waitUntil;

// The TunnelException a task raised, or a failure when it raised none.
template <typename T>
TunnelException tunnelFailure(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const TunnelException& error) {
    return error;
  }
  ADD_FAILURE() << "no TunnelException";
  return TunnelException("none");
}

std::shared_ptr<const platform::PipeEndpoint> endpointAt(const std::filesystem::path& socket,
                                                         std::chrono::milliseconds busyWait = 2s) {
  return platform::unixSocketPipeEndpoint(socket.string(), busyWait);
}

// A TCP listener on loopback for the latency probe to reach.
class LoopbackListener {
 public:
  LoopbackListener() {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor_, 16) != 0 ||
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(descriptor_); }
  int port() const { return port_; }

 private:
  int descriptor_ = -1;
  int port_ = 0;
};

class HelperPipeClientWithNexgate : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nexgate_.waitForSocket()) << nexgate_.log(); }

  TemporaryDirectory folder_;
  NexgateProcess nexgate_{folder_.path()};
  HelperPipeClient client_{endpointAt(nexgate_.socketPath())};
};

TEST_F(HelperPipeClientWithNexgate, EveryOperationReachesTheHelper) {
  const HelperStatus status = runTask(client_.status());
  EXPECT_EQ(status.state, TunnelState::disconnected);
  EXPECT_FALSE(status.error.has_value());
  EXPECT_EQ(runTask(client_.stats()), TrafficStats{});
  EXPECT_TRUE(runTask(client_.probe()));

  // The helper has a network namespace of its own: the listener goes there.
  std::unique_ptr<LoopbackListener> listener;
  std::thread([&] {
    const int ns = ::open(nexgate_.networkNamespace().c_str(), O_RDONLY | O_CLOEXEC);
    if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) listener = std::make_unique<LoopbackListener>();
    if (ns >= 0) ::close(ns);
  }).join();
  ASSERT_TRUE(listener) << "cannot enter the helper's network namespace";
  const auto milliseconds = runTask(client_.latency("127.0.0.1", listener->port(), 2s));
  ASSERT_TRUE(milliseconds.has_value());
  EXPECT_GE(*milliseconds, 0);

  // Outside a session no host is a brand host.
  const TunnelException forbidden = tunnelFailure(client_.resolve("example.com"));
  EXPECT_EQ(forbidden.code(), "forbidden");

  EXPECT_FALSE(runTask(client_.restoreNetwork()).empty());

  const std::filesystem::path installer = folder_ / "installer.bin";
  nexgate::testing::writeFile(installer, "installer bytes");
  runTask(client_.verifyInstaller(installer.string(), sha256Hex("installer bytes")));
  EXPECT_EQ(tunnelFailure(client_.verifyInstaller(installer.string(), std::string(64, '0'))).code(),
            "binary_mismatch");

  runTask(client_.stop());
  EXPECT_EQ(tunnelFailure(client_.call("bogus")).code(), "unknown_command");
}

TEST_F(HelperPipeClientWithNexgate, StartSendsALargeRequestAsOneLine) {
  // 300 KiB of rule set becomes a request of about 400 KiB: several 64 KiB writes.
  const std::string ruleSet(300 * 1024, '\x07');
  const std::filesystem::path path = folder_ / "geosite-cn.srs";
  nexgate::testing::writeFile(path, ruleSet);
  StartRequest request;
  request.config = "{}";
  request.ruleSets = {{"geosite-cn", path.string(), sha256Hex(ruleSet)}};
  request.nodes = {"203.0.113.1:8388"};
  EXPECT_FALSE(client_.statusWatchRunning());
  // The helper read the whole line: the rule set passed its check and the document was judged.
  const TunnelException rejected = tunnelFailure(client_.start(request));
  EXPECT_EQ(rejected.code(), "config_rejected") << rejected.what();
  EXPECT_TRUE(client_.statusWatchRunning());
}

TEST_F(HelperPipeClientWithNexgate, StoppedHelperIsUnavailable) {
  ::kill(nexgate_.pid(), SIGKILL);
  ASSERT_TRUE(nexgate_.waitForExit(5s).has_value());
  // The socket file stays behind with nobody listening: the same as no helper.
  EXPECT_EQ(tunnelFailure(client_.call("status")).detail(), "pipe 2");
  const TunnelException probe = tunnelFailure(client_.probe());
  EXPECT_EQ(probe.code(), "helper_unavailable");
  EXPECT_EQ(probe.detail(), "helper not running");
  const HelperStatus status = runTask(client_.status());
  EXPECT_EQ(status.state, TunnelState::failed);
  EXPECT_EQ(status.error, "helper_unavailable");
  EXPECT_FALSE(status.detail.has_value());
  EXPECT_EQ(runTask(client_.stats()), TrafficStats{});
  EXPECT_EQ(runTask(client_.latency("127.0.0.1", 9)), std::nullopt);
}

// What every reader makes of a helper that closed the connection without a
// whole answer: the helper is unavailable, as when it is not running.
void expectUnavailableEverywhere(HelperPipeClient& client, const std::string& name) {
  SCOPED_TRACE(name);
  const TunnelException closed = tunnelFailure(client.call("status"));
  EXPECT_EQ(closed.code(), "helper_unavailable");
  EXPECT_EQ(closed.detail(), "pipe 109");
  const HelperStatus status = runTask(client.status());
  EXPECT_EQ(status.state, TunnelState::failed);
  EXPECT_EQ(status.error, "helper_unavailable");
  EXPECT_EQ(runTask(client.stats()), TrafficStats{});
  const TunnelException probe = tunnelFailure(client.probe());
  EXPECT_EQ(probe.code(), "helper_unavailable");
  EXPECT_EQ(probe.detail(), "helper not running");
}

TEST_F(HelperPipeClientWithNexgate, AConnectionTheHelperTurnsAwayFindsItUnavailable) {
  testing::HeldHelperConnections held(nexgate_.socketPath(), testing::HeldHelperConnections::placesOfOneUser);
  expectUnavailableEverywhere(client_, "a seventeenth connection");
  held.release();
  EXPECT_TRUE(testing_support::waitUntil([this] { return runTask(client_.status()).state == TunnelState::disconnected; },
                                         5s))
      << "served again once the places are free";
}

TEST(HelperPipeClient, MissingPipeIsPipeTwo) {
  TemporaryDirectory folder;
  HelperPipeClient client(endpointAt(folder / "absent"));
  const TunnelException error = tunnelFailure(client.call("status"));
  EXPECT_EQ(error.code(), "helper_unavailable");
  EXPECT_EQ(error.detail(), "pipe 2");
  EXPECT_STREQ(error.what(), "TunnelException(helper_unavailable: pipe 2)");
}

class HelperPipeClientWithFakeHelper : public ::testing::Test {
 protected:
  std::unique_ptr<FakeHelperEndpoint> serve(nexgate::testing::FakeHelperBehaviour behaviour) {
    return std::make_unique<FakeHelperEndpoint>(std::move(behaviour));
  }
  PipeFolder pipes_;
};

TEST_F(HelperPipeClientWithFakeHelper, TheStatusWatchPollsEveryTwoSecondsUnlessScaled) {
  const auto fake = serve(nexgate::testing::replying(std::string(nexgate::testing::disconnectedStatus) + "\n"));
  HelperPipeClient application(endpointAt(pipes_.endpoint()));
  EXPECT_EQ(application.statusWatchPeriod(), 2s);
  HelperPipeClient scaled(endpointAt(pipes_.endpoint()), runtime::TimeScale{100});
  EXPECT_EQ(scaled.statusWatchPeriod(), 20ms);
  scaled.startStatusWatch();
  EXPECT_TRUE(waitUntil([&] { return fake->requests().size() >= 5; }, 5s)) << "a poll every 20 ms";
  scaled.stopStatusWatch();
}

TEST_F(HelperPipeClientWithFakeHelper, AnswerShapes) {
  const struct {
    const char* name;
    std::string reply;
    json expected;
  } cases[] = {
      {"closed without a line feed", R"({"ok":true,"result":{"a":1}})", json{{"a", 1}}},
      {"more bytes after the line", "{\"ok\":true,\"result\":{\"a\":2}}\n{\"ok\":false}\n\x01\x02", json{{"a", 2}}},
      {"no result", "{\"ok\":true}\n", json::object()},
  };
  for (const auto& entry : cases) {
    const auto fake = serve(nexgate::testing::replying(entry.reply));
    HelperPipeClient helper(endpointAt(pipes_.endpoint()));
    EXPECT_EQ(runTask(helper.call("status")), entry.expected) << entry.name;
    EXPECT_EQ(fake->requests(), std::vector<std::string>{R"({"cmd":"status","args":{}})"}) << entry.name;
  }
}

TEST_F(HelperPipeClientWithFakeHelper, MalformedAnswers) {
  {
    const auto fake = serve(nexgate::testing::replying("{\"ok\":false,\"detail\":\"d\"}\n"));
    HelperPipeClient helper(endpointAt(pipes_.endpoint()));
    const TunnelException error = tunnelFailure(helper.call("stop"));
    EXPECT_EQ(error.code(), "engine_failed");
    EXPECT_EQ(error.detail(), "d");
  }
  {
    const auto fake = serve(nexgate::testing::replying("hello\n"));
    HelperPipeClient helper(endpointAt(pipes_.endpoint()));
    EXPECT_THROW(runTask(helper.call("stop")), MalformedHelperAnswer);
    // status() only turns a TunnelException into a failed state; this one propagates.
    EXPECT_THROW(runTask(helper.status()), MalformedHelperAnswer);
  }
  {
    const auto fake = serve(nexgate::testing::replying(std::string(8388609, 'a')));
    HelperPipeClient helper(endpointAt(pipes_.endpoint()));
    EXPECT_EQ(tunnelFailure(helper.call("stop")).detail(), "pipe -2");
  }
}

TEST_F(HelperPipeClientWithFakeHelper, AHelperThatClosesWithoutAWholeAnswerIsUnavailable) {
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"closed before a byte", ""},
      {"closed part way through its answer", R"({"ok":true,"result":{"state":"conn)"},
  };
  for (const auto& entry : cases) {
    const auto fake = serve(nexgate::testing::replying(entry.reply));
    HelperPipeClient helper(endpointAt(pipes_.endpoint()));
    expectUnavailableEverywhere(helper, entry.name);
  }
}

TEST_F(HelperPipeClientWithFakeHelper, AStartTheClientGaveUpOnIsStoppedInTheHelper) {
  auto behaviour = nexgate::testing::replying("");
  behaviour.answer = false;
  const auto fake = serve(behaviour);
  HelperPipeClient helper(endpointAt(pipes_.endpoint()));
  helper.setStartTimeout(300ms);
  // The helper finishes the start long after the client stopped waiting, and
  // answers what came after it.
  QTimer lateHelper;
  QObject::connect(&lateHelper, &QTimer::timeout, [&fake] {
    if (fake->requests().size() >= 2) fake->answerSilentClients("{\"ok\":true}\n");
  });
  lateHelper.start(50ms);
  StartRequest request;
  request.config = "{}";
  const TunnelException error = tunnelFailure(helper.start(request));
  EXPECT_EQ(error.code(), "helper_unavailable");
  EXPECT_EQ(error.detail(), "timeout");
  const std::vector<std::string> requests = fake->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with(R"({"cmd":"start",)")) << requests[0];
  EXPECT_EQ(requests[1], R"({"cmd":"stop","args":{}})") << "what the helper may have started is stopped";
}

TEST_F(HelperPipeClientWithFakeHelper, SilentHelperTimesOutAndItsLateAnswerIsDropped) {
  auto behaviour = nexgate::testing::replying("");
  behaviour.answer = false;
  auto fake = serve(behaviour);
  HelperPipeClient helper(endpointAt(pipes_.endpoint()));
  int reports = 0;
  QObject::connect(&helper, &HelperPipeClient::statusChanged, [&reports] { ++reports; });
  int ticks = 0;  // the UI thread's loop keeps turning while the call waits
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10ms);
  const auto started = std::chrono::steady_clock::now();
  const TunnelException error = tunnelFailure(helper.call("status", ordered_json::object(), 300ms));
  EXPECT_EQ(error.code(), "helper_unavailable");
  EXPECT_EQ(error.detail(), "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_GE(ticks, 15);
  ticker.stop();

  // The answer comes after all, past the limit, to a connection already closed.
  fake->answerSilentClients("{\"ok\":true,\"result\":{\"state\":\"connected\",\"late\":1}}\n");
  spinEventLoop(300ms);
  EXPECT_EQ(reports, 0) << "nothing reported the late answer";
  auto answering = nexgate::testing::replying("{\"ok\":true,\"result\":{\"fresh\":2}}\n");
  fake.reset();
  fake = serve(answering);
  EXPECT_EQ(runTask(helper.call("status")), (json{{"fresh", 2}})) << "the next call gets its own answer";
}

TEST_F(HelperPipeClientWithFakeHelper, AClientGoneWhileItsPollWaitsIsNeverTouched) {
  auto behaviour = nexgate::testing::replying("");
  behaviour.answer = false;
  auto fake = serve(behaviour);
  auto helper = std::make_unique<HelperPipeClient>(endpointAt(pipes_.endpoint()));
  helper->startStatusWatch();
  for (int wait = 0; wait < 400 && fake->requests().empty(); ++wait) spinEventLoop(10ms);
  ASSERT_EQ(fake->requests().size(), 1u) << "a poll is on its way";
  helper.reset();
  // The answer is malformed, so the poll ends through its error path, after the
  // client is gone (AddressSanitizer reports any write to it).
  fake->answerSilentClients("not json\n");
  spinEventLoop(500ms);
}

TEST_F(HelperPipeClientWithFakeHelper, StartGoesOnlyToAnEndpointOfTheSystem) {
  const auto fake = serve(nexgate::testing::replying("{\"ok\":true,\"result\":{}}\n"));
  // Anyone else's socket could collect the node passwords of a start.
  ASSERT_EQ(::chown(pipes_.endpoint().c_str(), 65534, 65534), 0);
  HelperPipeClient helper(endpointAt(pipes_.endpoint()));
  StartRequest request;
  request.config = "{}";
  const TunnelException refused = tunnelFailure(helper.start(request));
  EXPECT_EQ(refused.code(), "helper_unavailable");
  EXPECT_EQ(refused.detail(), "pipe 5");
  EXPECT_TRUE(fake->requests().empty()) << "nothing was sent";
  EXPECT_EQ(runTask(helper.call("status")), json::object()) << "other calls carry no secret and still go";
}

TEST_F(HelperPipeClientWithFakeHelper, BusyPipeAfterFiveAttempts) {
  auto behaviour = nexgate::testing::replying("{\"ok\":true}\n");
  behaviour.backlog = 0;
  behaviour.acceptAfter = 60s;
  const auto fake = serve(behaviour);
  fake->queueWaitingClient("{}\n");  // fills the backlog of one
  HelperPipeClient helper(endpointAt(pipes_.endpoint(), 100ms));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(tunnelFailure(helper.call("status")).detail(), "pipe 231");
  // Five attempts, each waiting up to 100 ms for room.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 450ms);
}

TEST_F(HelperPipeClientWithFakeHelper, StatusWatchReportsChangesOfStateOrError) {
  const auto fake = serve(nexgate::testing::replying(R"({"ok":true,"result":{"state":"connected","detail":"a"}})"));
  HelperPipeClient helper(endpointAt(pipes_.endpoint()));
  std::vector<HelperStatus> reported;
  QObject::connect(&helper, &HelperPipeClient::statusChanged,
                   [&reported](const HelperStatus& status) { reported.push_back(status); });
  helper.startStatusWatch();
  helper.startStatusWatch();  // already running: no second timer
  spinEventLoop(2500ms);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].state, TunnelState::connected);
  EXPECT_EQ(helper.lastReportedStatus().detail, "a");

  fake->setReply(R"({"ok":true,"result":{"state":"connected","detail":"b"}})");  // detail only: no event
  spinEventLoop(2000ms);
  EXPECT_EQ(reported.size(), 1u);

  fake->setReply(R"({"ok":true,"result":{"state":"connected","error":"engine_exited"}})");
  spinEventLoop(2000ms);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].error, "engine_exited");
}

TEST_F(HelperPipeClientWithFakeHelper, ResolverKeepsOnlyAddresses) {
  const auto fake = serve(nexgate::testing::replying(
      R"({"ok":true,"result":{"addresses":["192.0.2.7","not an address","2001:db8::1",3]}})"
      "\n"));
  HelperPipeClient helper(endpointAt(pipes_.endpoint()));
  HelperResolver resolver(helper);
  const std::vector<IpAddress> addresses = runTask(resolver.lookup("api.example.com"));
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].text(), "192.0.2.7");
  EXPECT_EQ(addresses[1].text(), "2001:db8::1");
  EXPECT_EQ(fake->requests(), std::vector<std::string>{R"({"cmd":"resolve","args":{"host":"api.example.com"}})"});
}

TEST(UnixSocketPipe, EndpointClosedToTheUserIsAccessDenied) {
  TemporaryDirectory folder;
  const std::string path = (folder / "helper.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);  // root's alone
  ::chmod(folder.path().c_str(), 0755);

  const pid_t child = ::fork();
  if (child == 0) {
    // An unprivileged user meets the root-only endpoint.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    try {
      platform::unixSocketPipeEndpoint(path, 100ms)->open();
    } catch (const platform::PipeError& error) {
      ::_exit(error.code());
    }
    ::_exit(101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(listener);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::pipe_error::accessDenied);
}

TEST(UnixSocketPipe, SocketErrorsReadAsWindowsErrorNumbers) {
  const struct {
    int error;
    int expected;
  } cases[] = {{ENOENT, 2}, {ECONNREFUSED, 2}, {EACCES, 5}, {EPERM, 5}, {EAGAIN, 231},
               {EPIPE, 109}, {ECONNRESET, 109}, {ETIMEDOUT, 121}, {EMFILE, 31}};
  for (const auto& entry : cases) EXPECT_EQ(platform::pipeErrorFromErrno(entry.error), entry.expected) << entry.error;
}

}  // namespace
}  // namespace orbiq::connection

// How many helper connections the pipe client holds at once: latency probes
// share a limit of twelve, in order of arrival; other calls go past them.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <map>
#include <memory>

#include "client/connection/helper_pipe_client.h"
#include "client/platform/linux/unix_socket_pipe.h"
#include "client/testing/run_task.h"
#include "helper/tests/test_support.h"

namespace orbiq::connection {
namespace {

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Milliseconds = std::optional<std::int64_t>;

// A helper on a real socket served by this thread's event loop: per connection
// it reads one request line and answers after the delay of its command, so
// that many connections stand open at once.
class EventLoopHelper : public QObject {
 public:
  explicit EventLoopHelper(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 128) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    accepting_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(accepting_.get(), &QSocketNotifier::activated, this, [this] { acceptAll(); });
  }
  ~EventLoopHelper() override {
    accepting_.reset();
    connections_.clear();
    ::close(listener_);
  }

  void delay(const std::string& command, std::chrono::milliseconds length) { delays_[command] = length; }
  // The next connections are closed unanswered, as a helper does whose places are taken.
  void turnAway(int connections) { turnAway_ = connections; }

 private:
  struct Connection {
    int descriptor = -1;
    std::unique_ptr<QSocketNotifier> readable;
    std::string received;
    ~Connection() {
      readable.reset();
      ::close(descriptor);
    }
  };

  void acceptAll() {
    for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
      if (turnAway_ > 0) {
        --turnAway_;
        ::close(client);
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->descriptor = client;
      connection->readable = std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read);
      connect(connection->readable.get(), &QSocketNotifier::activated, this, [this, client] { readFrom(client); });
      connections_[client] = std::move(connection);
    }
  }

  void readFrom(int client) {
    Connection& connection = *connections_.at(client);
    char buffer[4096];
    const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
    if (received <= 0) {
      // Not from inside the notifier's own signal.
      connection.readable->setEnabled(false);
      QMetaObject::invokeMethod(this, [this, client] { connections_.erase(client); }, Qt::QueuedConnection);
      return;
    }
    connection.received.append(buffer, static_cast<std::size_t>(received));
    const std::size_t lineFeed = connection.received.find('\n');
    if (lineFeed == std::string::npos) return;
    connection.readable->setEnabled(false);
    const std::string line = connection.received.substr(0, lineFeed);
    const std::string command = nlohmann::json::parse(line).at("cmd").get<std::string>();
    QTimer::singleShot(delays_[command], this, [this, client, command] { answer(client, command); });
  }

  void answer(int client, const std::string& command) {
    const std::string reply = command == "latency"  ? R"({"ok":true,"result":{"ms":7}})" "\n"
                              : command == "status" ? R"({"ok":true,"result":{"state":"connected"}})" "\n"
                                                    : R"({"ok":true})" "\n";
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    connections_.erase(client);
  }

  int listener_ = -1;
  std::unique_ptr<QSocketNotifier> accepting_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  int turnAway_ = 0;
};

// What the client holds: connections open now, at most, in all, and the
// requests in the order their connections were opened.
struct Holdings {
  int now = 0;
  int most = 0;
  int opened = 0;
  std::vector<std::string> requests;
};

class CountingEndpoint : public platform::PipeEndpoint {
 public:
  CountingEndpoint(std::shared_ptr<const platform::PipeEndpoint> inner, Holdings& holdings)
      : inner_(std::move(inner)), holdings_(holdings) {}
  bool ownedBySystem() const override { return true; }
  std::chrono::milliseconds busyWait() const override { return inner_->busyWait(); }
  std::unique_ptr<platform::PipeChannel> open() const override {
    auto channel = std::make_unique<Counted>(inner_->open(), holdings_);
    holdings_.most = std::max(holdings_.most, ++holdings_.now);
    ++holdings_.opened;
    return channel;
  }

 private:
  class Counted : public platform::PipeChannel {
   public:
    Counted(std::unique_ptr<platform::PipeChannel> inner, Holdings& holdings)
        : inner_(std::move(inner)), holdings_(holdings) {}
    ~Counted() override { --holdings_.now; }
    std::intptr_t nativeHandle() const override { return inner_->nativeHandle(); }
    std::optional<std::size_t> write(const char* bytes, std::size_t count) override {
      if (!written_) holdings_.requests.emplace_back(bytes, count);
      written_ = true;
      return inner_->write(bytes, count);
    }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
      return inner_->read(buffer, capacity);
    }

   private:
    std::unique_ptr<platform::PipeChannel> inner_;
    Holdings& holdings_;
    bool written_ = false;
  };

  std::shared_ptr<const platform::PipeEndpoint> inner_;
  Holdings& holdings_;
};

QCoro::Task<std::vector<Milliseconds>> allOf(std::vector<QCoro::Task<Milliseconds>> probes) {
  std::vector<Milliseconds> answers;
  for (auto& probe : probes) answers.push_back(co_await std::move(probe));
  co_return answers;
}

std::string hostOf(const std::string& request) {
  return nlohmann::json::parse(request).at("args").at("host").get<std::string>();
}

class HelperPipeProbeLimit : public ::testing::Test {
 protected:
  std::unique_ptr<HelperPipeClient> makeClient() {
    return std::make_unique<HelperPipeClient>(std::make_shared<CountingEndpoint>(
        platform::unixSocketPipeEndpoint((folder_ / "helper.sock").string(), 2s), holdings_));
  }
  std::vector<QCoro::Task<Milliseconds>> probes(HelperPipeClient& client, int count,
                                                std::chrono::milliseconds timeout = 3s) {
    std::vector<QCoro::Task<Milliseconds>> started;
    for (int index = 0; index < count; ++index) {
      started.push_back(client.latency("node-" + std::to_string(index), 443, timeout));
    }
    return started;
  }

  nexgate::testing::TemporaryDirectory folder_;
  EventLoopHelper helper_{(folder_ / "helper.sock").string()};
  Holdings holdings_;
};

TEST_F(HelperPipeProbeLimit, ARoundOfProbesHoldsTwelveConnectionsInOrderOfArrival) {
  helper_.delay("latency", 20ms);
  const auto client = makeClient();
  const std::vector<Milliseconds> answers = runTask(allOf(probes(*client, 100)));
  EXPECT_EQ(answers, std::vector<Milliseconds>(100, 7));
  EXPECT_EQ(holdings_.most, 12);
  ASSERT_EQ(holdings_.requests.size(), 100u);
  for (std::size_t index = 0; index < 100; ++index) {
    EXPECT_EQ(hostOf(holdings_.requests[index]), "node-" + std::to_string(index));
  }
}

TEST_F(HelperPipeProbeLimit, AProbeTurnedAwayAsksAgainTwiceAtMost) {
  const auto client = makeClient();
  helper_.turnAway(2);
  EXPECT_EQ(runTask(client->latency("node", 443, 3s)), 7);
  EXPECT_EQ(holdings_.opened, 3);
  helper_.turnAway(3);
  EXPECT_EQ(runTask(client->latency("node", 443, 3s)), std::nullopt);
  EXPECT_EQ(holdings_.opened, 6);
}

TEST_F(HelperPipeProbeLimit, AStatusReadTurnedAwayAsksAgainTwiceAtMost) {
  // A status poll turned away for a moment must not read as a helper gone.
  const auto client = makeClient();
  helper_.turnAway(2);
  EXPECT_EQ(runTask(client->status()).state, TunnelState::connected);
  EXPECT_EQ(holdings_.opened, 3);
  helper_.turnAway(3);
  const HelperStatus turnedAway = runTask(client->status());
  EXPECT_EQ(turnedAway.state, TunnelState::failed);
  EXPECT_EQ(turnedAway.error, "helper_unavailable");
  EXPECT_EQ(holdings_.opened, 6);

  helper_.turnAway(2);
  EXPECT_TRUE(runTask(client->probe()));
  helper_.turnAway(2);
  runTask(client->stats());
  EXPECT_EQ(holdings_.opened, 12);
  helper_.turnAway(2);
  EXPECT_THROW(runTask(client->stop()), TunnelException) << "a command that changes something is not sent twice";
  EXPECT_EQ(holdings_.opened, 13);
}

TEST_F(HelperPipeProbeLimit, OtherCallsNeverWaitBehindProbes) {
  helper_.delay("latency", 800ms);
  const auto client = makeClient();
  auto round = allOf(probes(*client, 24));
  ASSERT_TRUE(waitUntil([&] { return holdings_.now == 12; }, 2s));
  EXPECT_EQ(runTask(client->status()).state, TunnelState::connected);
  EXPECT_EQ(runTask(client->stats()), TrafficStats{});
  runTask(client->stop());
  // All three came and went while the first twelve probes still held theirs.
  ASSERT_EQ(holdings_.requests.size(), 15u);
  EXPECT_NE(holdings_.requests[14].find("\"stop\""), std::string::npos);
  EXPECT_EQ(holdings_.most, 13);
  EXPECT_EQ(runTask(std::move(round)), std::vector<Milliseconds>(24, 7));
}

TEST_F(HelperPipeProbeLimit, ARoundOfDeadNodesEndsWithinOneProbesTimeOut) {
  // Every node dead: the helper answers each probe only at its 1.5 s measurement
  // limit. A hundred probes through twelve places would take nine such waves.
  helper_.delay("latency", 1500ms);
  const auto client = makeClient();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Milliseconds> answers = runTask(allOf(probes(*client, 100, 1500ms)));
  const auto took = std::chrono::steady_clock::now() - started;
  // The whole probe, its wait for a place included, is bounded by 1.5 s + 3 s.
  EXPECT_LT(took, 1500ms + HelperPipeClient::latencyMargin + 1500ms);
  EXPECT_EQ(answers.front(), 7) << "the first wave had its places at once";
  EXPECT_EQ(answers.back(), std::nullopt) << "the last probe never had the time it needed";
  EXPECT_EQ(holdings_.most, 12);
}

TEST_F(HelperPipeProbeLimit, AClientGoneWithCallsInFlight) {
  helper_.delay("latency", 200ms);
  helper_.delay("status", 200ms);
  helper_.delay("stop", 200ms);
  auto client = makeClient();
  auto round = allOf(probes(*client, 30));
  auto status = client->status();
  auto stop = client->stop();
  ASSERT_TRUE(waitUntil([&] { return holdings_.now == 14; }, 2s));
  client.reset();
  // Probes that had a connection finish; those still waiting end without one.
  std::vector<Milliseconds> expected(12, 7);
  expected.resize(30, std::nullopt);
  EXPECT_EQ(runTask(std::move(round)), expected);
  EXPECT_EQ(runTask(std::move(status)).state, TunnelState::connected);
  runTask(std::move(stop));
  EXPECT_EQ(holdings_.opened, 14);
  EXPECT_EQ(holdings_.now, 0);
}

}  // namespace
}  // namespace orbiq::connection

/*
 * Drives one dispatcher from several threads to tell the commands that need the session lock from
 * those that do not. Two promises order the threads: the flush callback fulfils one when the
 * restore has reached it, then blocks until the test fulfils the other. In between, latency and
 * verify-installer must answer on the test's own thread, while a status sent from a third thread
 * must return only after the release.
 */
#include "helper/protocol/command_dispatcher.h"
#include "helper/protocol/response_writing.h"
#include "helper/session/session.h"
#include "helper/tests/fake_tunnel_system.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace nexgate {
namespace {

// A restore that holds the session lock until the test lets it go (its DNS
// flush blocks), to show which commands wait for the lock and which do not.
class LockHeldTest : public ::testing::Test {
 protected:
  LockHeldTest() : session_(environment()), dispatcher_(session_, utilities()) {}

  SessionEnvironment environment() {
    SessionEnvironment environment;
    environment.lastErrorFile = directory_ / "last-error.txt";
    environment.tunnel = std::make_shared<testing::FakeTunnelSystem>();
    // Setting a promise twice throws, so a test may cause only one flush.
    environment.flushDnsCache = [this] {
      flushEntered_.set_value();
      releaseFlush_.wait();
    };
    environment.interfaceCounters = [](std::string_view) { return InterfaceCounters{}; };
    environment.resolveHost = [](std::string_view) { return ResolveOutcome{}; };
    return environment;
  }

  static UtilityCommands utilities() {
    UtilityCommands commands;
    commands.measureLatency = [](const LatencyArgs&, const std::optional<PeerCredentials>&) -> std::int64_t {
      return 12;
    };
    commands.verifyInstaller = [](const VerifyInstallerArgs&, const std::optional<PeerCredentials>&) -> MaybeFailure {
      return std::nullopt;
    };
    return commands;
  }

  std::string answer(std::string_view line) { return responseLine(dispatcher_.handleLine(line)); }

  // Declared before session_ because environment() reads it while session_ is being constructed.
  testing::TemporaryDirectory directory_;
  std::promise<void> flushEntered_;
  std::promise<void> release_;
  std::shared_future<void> releaseFlush_ = release_.get_future().share();
  std::atomic<bool> released_{false};
  Session session_;
  CommandDispatcher dispatcher_;
};

TEST_F(LockHeldTest, StatusWaitsForTheLockLatencyAndVerifyDoNot) {
  auto restore = std::async(std::launch::async, [this] { return answer(R"({"cmd":"restore-network"})"); });
  // Without this wait the commands below could run before the restore holds the lock, and their
  // answers would prove nothing.
  flushEntered_.get_future().wait();

  // Answered while the lock is still held.
  EXPECT_EQ(answer(R"({"cmd":"latency","args":{"host":"h","port":1}})"), "{\"ok\":true,\"result\":{\"ms\":12}}\n");
  EXPECT_EQ(answer(R"({"cmd":"verify-installer"})"), "{\"ok\":true}\n");

  auto status = std::async(std::launch::async, [this] {
    std::string response = answer(R"({"cmd":"status"})");
    return std::make_pair(response, released_.load());
  });
  // Gives a status that wrongly skips the lock time to answer, in which case it would read
  // released_ as false.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Set before the promise, so a status unblocked by the release cannot still read false.
  released_ = true;
  release_.set_value();

  const auto [statusResponse, answeredAfterRelease] = status.get();
  EXPECT_TRUE(answeredAfterRelease) << "status must wait for the operation holding the lock";
  EXPECT_NE(statusResponse.find("\"state\":\"disconnected\""), std::string::npos);
  EXPECT_EQ(restore.get(), "{\"ok\":true,\"result\":{\"log\":\"network already clear\"}}\n");
}

}  // namespace
}  // namespace nexgate

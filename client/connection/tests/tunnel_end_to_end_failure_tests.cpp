// How a tunnel through the real helper ends or holds: an entitlement running
// out by the server's clock, the helper going away or turning the client away,
// and the kill switch staying shut while the tunnel is rebuilt again and again.
#include "client/connection/tests/tunnel_end_to_end_fixture.h"

#include "client/connection/testing/background_prober.h"
#include "client/connection/testing/held_helper_connections.h"
#include "client/runtime/detached.h"

#include <signal.h>

#include <filesystem>
#include <functional>
#include <set>

namespace orbiq::connection::testing {
namespace {

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

class TunnelEndToEndShortPlan : public TunnelEndToEnd {
 protected:
  TunnelEndToEndShortPlan() { planDays_ = 1; }
};

TEST_F(TunnelEndToEndShortPlan, AnEntitlementRunOutByTheServerClockEndsTheTunnelAsExpired) {
  struct Case {
    const char* name;
    std::function<void(TunnelStack&)> notice;
  };
  const std::vector<Case> cases{
      {"the account refresh", [](TunnelStack& stack) { stack.fire(TunnelStack::account); }},
      {"the configuration refresh", [](TunnelStack& stack) { stack.refreshConfigurationOnSchedule(); }},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ASSERT_EQ(stack_->connect(), "");
    account_->shiftServerClock(2 * 24 * 3600);
    testCase.notice(*stack_);
    EXPECT_TRUE(waitUntil([this] { return stack_->controller().state() == TunnelState::failed; }, 20s))
        << static_cast<int>(stack_->controller().state());
    stack_->settle();
    EXPECT_EQ(stack_->controller().failure(), (TunnelFailure{FailureKind::expired, std::nullopt}));
    EXPECT_EQ(helperStatus().value("state", ""), "disconnected");
    EXPECT_TRUE(stack_->engines().empty());
    account_->shiftServerClock(0);
  }
}

TEST_F(TunnelEndToEnd, AHelperThatTurnsTheClientAwayIsUnavailableAndNothingSticks) {
  ASSERT_EQ(stack_->connect(), "");
  TunnelController& controller = stack_->controller();
  // The watch would report the turned-away polls as a helper gone; this is about the other readers.
  stack_->helper().stopStatusWatch();
  const auto placesFree = [this] { return runTask(stack_->helper().status()).error != "helper_unavailable"; };

  {
    // A statistics read turned away leaves the next tick free to read.
    HeldHelperConnections held(stack_->helperSocket(), HeldHelperConnections::placesOfOneUser);
    stack_->fire(TunnelStack::statistics);
    stack_->settle();
  }
  ASSERT_TRUE(waitUntil(placesFree, 5s));
  stack_->fire(TunnelStack::statistics);
  stack_->settle();
  EXPECT_GT(controller.statistics().uptime, 0ms) << "the statistics go on";

  {
    // A rebuild turned away, and its status check too: the tunnel ends as a helper
    // unavailable, with its timers stopped.
    HeldHelperConnections held(stack_->helperSocket(), HeldHelperConnections::placesOfOneUser);
    runTask(controller.reload());
    EXPECT_EQ(controller.state(), TunnelState::failed);
    EXPECT_EQ(controller.failure(), (TunnelFailure{FailureKind::helperUnavailable, "helper_unavailable"}));
    EXPECT_FALSE(controller.timers().periodicRunning());
    // A connect turned away says the same.
    runTask(controller.connect());
    EXPECT_EQ(controller.failure(), (TunnelFailure{FailureKind::helperUnavailable, "helper_unavailable"}));
  }
  ASSERT_TRUE(waitUntil(placesFree, 5s));
  EXPECT_EQ(stack_->connect(), "") << "the retry brings the tunnel up";
}

// Ends the helper with the signal (killed, or stopped as its service would be:
// endpoint closed, then idle) and reaps it.
void endHelper(TunnelStack& stack, int signal) {
  nexgate::testing::NexgateProcess& helper = stack.helperProcess();
  ASSERT_EQ(::kill(helper.pid(), signal), 0);
  ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(stack.helperSocket()) || signal == SIGKILL; }, 10s));
  ::kill(helper.pid(), SIGKILL);
  EXPECT_TRUE(helper.waitForExit(10s).has_value()) << helper.log();
}

TEST_F(TunnelEndToEnd, TheHelperGoingAwayMidSessionFailsTheTunnelWithItsDetail) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
    ASSERT_EQ(stack_->connect(), "");
    // A session of a status poll or more: the watch has seen it connected.
    ASSERT_TRUE(waitUntil([this] { return stack_->helper().lastReportedStatus().state == TunnelState::connected; },
                          10s));
    endHelper(*stack_, signal);
    EXPECT_TRUE(waitUntil([this] { return stack_->controller().state() == TunnelState::failed; }, 10s));
    EXPECT_EQ(stack_->controller().failure(), (TunnelFailure{FailureKind::engineFailed, "helper_unavailable"}));
    EXPECT_FALSE(stack_->controller().armed());
    // The next round's helper; it clears what a killed one left behind.
    ASSERT_EQ(stack_->startHelper(), "");
  }
}

// The status watch reports only a status that differs from the one it
// reported last. After a failure that was "failed, helper_unavailable"; when
// the retry's tunnel dies the same way before a poll saw it connected, the
// watch must still report it, or the controller stays connected over a dead helper.
TEST_F(TunnelEndToEnd, AHelperGoneAgainRightAfterARetryIsNoticed) {
  ASSERT_EQ(stack_->connect(), "");
  endHelper(*stack_, SIGKILL);
  ASSERT_TRUE(waitUntil([this] { return stack_->controller().state() == TunnelState::failed; }, 10s));
  ASSERT_EQ(stack_->startHelper(), "");

  ASSERT_EQ(stack_->connect(), "");  // the failure card's retry
  endHelper(*stack_, SIGKILL);
  EXPECT_TRUE(waitUntil([this] { return stack_->controller().state() == TunnelState::failed; }, 10s))
      << "the controller still says connected";
  EXPECT_EQ(stack_->controller().failure(), (TunnelFailure{FailureKind::engineFailed, "helper_unavailable"}));
}

TEST_F(TunnelEndToEnd, AStartTheClientGaveUpOnLeavesNoTunnelBehind) {
  // A helper whose engine takes two seconds to bring its interface up, and a
  // client that waits only half a second for the start's answer.
  endHelper(*stack_, SIGTERM);
  ASSERT_EQ(stack_->startHelper({"STAND_IN_TUN_DELAY_MS=2000"}), "");
  stack_->helper().setStartTimeout(500ms);
  EXPECT_NE(stack_->connect(), "");
  EXPECT_EQ(stack_->controller().failure(), (TunnelFailure{FailureKind::helperUnavailable, "helper_unavailable"}));
  EXPECT_EQ(helperStatus().value("state", ""), "disconnected") << "the helper still runs the tunnel";
  EXPECT_TRUE(stack_->engines().empty());
}

TEST_F(TunnelEndToEnd, TheKillSwitchLetsNoBlockedConnectThroughWhileTheTunnelIsRebuilt) {
  stack_->globalWithKillSwitch();
  ASSERT_EQ(stack_->connect(), "");
  TunnelController& controller = stack_->controller();
  BackgroundProber prober(network_.clientNamespace(), TunnelNetwork::blockedAddress, TunnelNetwork::blockedPort);
  // Each rebuild runs while the prober dials: it must have dialled during it, and the engine must be new.
  const auto rebuilt = [&](const char* what, const std::function<void()>& rebuild) {
    SCOPED_TRACE(what);
    const int attemptsBefore = prober.attempts();
    const std::vector<pid_t> engineBefore = stack_->engines();
    rebuild();
    stack_->settle();
    ASSERT_TRUE(stack_->waitConnected()) << stack_->failureText();
    EXPECT_NE(stack_->engines(), engineBefore);
    EXPECT_GT(prober.attempts(), attemptsBefore);
  };

  rebuilt("a configuration change", [&] {
    ASSERT_EQ(network_.addNode(TunnelNetwork::nodeAddress(3)), "");
    account_->serveNodes({TunnelNetwork::nodeAddress(0), TunnelNetwork::nodeAddress(1), TunnelNetwork::nodeAddress(3)},
                         TunnelNetwork::nodePort);
    stack_->refreshConfigurationOnSchedule();
  });
  rebuilt("reloads one after another", [&] {
    for (int reload = 0; reload < 3; ++reload) {
      runTask(controller.reload());
      ASSERT_EQ(controller.state(), TunnelState::connected) << stack_->failureText();
    }
  });
  rebuilt("a failover", [&] {
    network_.closeListener(TunnelNetwork::nodeAddress(1));
    stack_->fire(TunnelStack::health);
    stack_->settle();
    stack_->fire(TunnelStack::health);
  });
  EXPECT_EQ(controller.excludedNodes(), std::set<std::string>{"n2"});

  const std::map<std::string, int> outcomes = prober.stop();
  EXPECT_EQ(prober.problem(), "");
  EXPECT_EQ(prober.connected(), 0) << "a blocked connect got through";
  EXPECT_GT(prober.attempts(), 100);
  RecordProperty("blocked_connect_attempts", prober.attempts());
  for (const auto& [outcome, count] : outcomes) EXPECT_EQ(outcome, "refused") << count;
  EXPECT_EQ(stack_->engineNodes(), (std::vector<std::string>{nodeEndpoint(0), nodeEndpoint(3)}));
  EXPECT_EQ(network_.probe(TunnelNetwork::nodeAddress(3), TunnelNetwork::nodePort), "ok");
}

}  // namespace
}  // namespace orbiq::connection::testing

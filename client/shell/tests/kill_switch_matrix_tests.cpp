// The kill switch state by state: the client core over the real helper, the
// stand-in engine and nftables in network namespaces is brought into each
// state, and while the state holds a process that is not the engine probes
// TCP, UDP, ICMP and DNS to a public address, a LAN address and a node over
// IPv4 and IPv6. What it sees must be what docs/security.md promises; the
// table seen is written beside the pictures. Root only.
#include "client/account/authentication_flow.h"
#include "client/account/sign_in_state.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/testing/leak_matrix.h"
#include "client/connection/testing/leak_probes.h"
#include "client/connection/tests/tunnel_end_to_end_fixture.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/shell/window_controller.h"
#include "client/storage/preferences_store.h"
#include "client/testing/artifact_path.h"
#include "helper/tests/test_support.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <set>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using connection::TunnelState;
using connection::testing::LeakMatrix;
using connection::testing::LeakProbeTargets;
using connection::testing::ProbeOutcomes;
using connection::testing::TunnelNetwork;
using connection::testing::TunnelStack;
using testing_support::runTask;
using testing_support::waitUntil;

// The table docs/security.md promises; a doc without a readable table fails every state.
const LeakMatrix& promisedMatrix() {
  static const LeakMatrix matrix = [] {
    try {
      return connection::testing::parseLeakMatrix(nexgate::testing::readFile(ORBIQ_SECURITY_DOC));
    } catch (const std::exception& error) {
      ADD_FAILURE() << ORBIQ_SECURITY_DOC << ": " << error.what();
      return LeakMatrix{};
    }
  }();
  return matrix;
}

struct ObservedState {
  std::string state;
  ProbeOutcomes outcomes;
  std::vector<std::string> differences;
};

std::vector<ObservedState>& observedStates() {
  static std::vector<ObservedState> states;
  return states;
}

// At the end of the run: the table seen, in the doc's own form, and every
// probe's outcome; after a whole run also whether every promised state was probed.
class MatrixReport : public ::testing::Environment {
 public:
  void TearDown() override {
    std::vector<ObservedState> observed = observedStates();
    if (observed.empty()) return;  // skipped: not root, or filtered out
    // In the doc's order, states it does not know last.
    const auto place = [](const ObservedState& state) {
      const auto& rows = promisedMatrix().rows;
      const auto found =
          std::find_if(rows.begin(), rows.end(), [&](const LeakMatrix::Row& row) { return row.state == state.state; });
      return found - rows.begin();
    };
    std::stable_sort(observed.begin(), observed.end(),
                     [&](const ObservedState& left, const ObservedState& right) { return place(left) < place(right); });
    LeakMatrix seen;
    std::string probes;
    for (const ObservedState& state : observed) {
      const LeakMatrix::Row* promised = promisedMatrix().find(state.state);
      std::string note = state.differences.empty() ? "as promised" : "DIFFERS:";
      for (const std::string& difference : state.differences) note += " " + difference + ";";
      if (promised == nullptr) note = "not in docs/security.md";
      seen.rows.push_back({state.state, connection::testing::verdictsOf(state.outcomes), note});
      probes += state.state + "\n";
      for (const auto& [kind, outcome] : state.outcomes) {
        probes += "  " + connection::testing::probeName(kind) + ": " + verdictName(outcome.verdict) + " (" +
                  outcome.detail + ")\n";
      }
    }
    if (!testing_support::artifactPath.empty()) {
      nexgate::testing::writeFile(testing_support::artifactPath, leakMatrixMarkdown(seen));
      nexgate::testing::writeFile(testing_support::artifactPath + ".probes.txt", probes);
    }
    if (GTEST_FLAG_GET(filter) != "*") return;
    for (const LeakMatrix::Row& row : promisedMatrix().rows) {
      if (seen.find(row.state) == nullptr) ADD_FAILURE() << "docs/security.md promises a state no test probed: " << row.state;
    }
  }
};

[[maybe_unused]] ::testing::Environment* const report = ::testing::AddGlobalTestEnvironment(new MatrixReport);

class KillSwitchMatrix : public connection::testing::TunnelEndToEnd {
 protected:
  KillSwitchMatrix() {
    // The engine user reads the settings file of the next engine.
    std::filesystem::permissions(engineSettingsFolder_.path(), static_cast<std::filesystem::perms>(0755));
    helperEnvironment_ = {"STAND_IN_SETTINGS_FILE=" + settingsFile().string()};
  }

  void SetUp() override {
    TunnelEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A node over each family, and a third that can go dark.
    account_->serveNodes({TunnelNetwork::nodeAddress(0), LeakProbeTargets::nodeV6Address, TunnelNetwork::nodeAddress(1)},
                         TunnelNetwork::nodePort);
    ASSERT_EQ(targets_.setUp(TunnelNetwork::nodePort), "");
    state_ = std::make_unique<AppState>(account_->controlPlane(), *preferences_, account_->hosts(),
                                        std::make_unique<account::testing::ManualTimer>());
    state_->setCollaborators({&stack_->controller(), &stack_->configs(), nullptr, nullptr});
    state_->signIn().setStage(account::AuthStage::ready);
    stack_->globalWithKillSwitch();
  }

  void TearDown() override {
    state_.reset();
    TunnelEndToEnd::TearDown();
  }

  std::filesystem::path settingsFile() const { return engineSettingsFolder_ / "engine-settings"; }

  // How the next engines behave ("STAND_IN_TUN_DELAY_MS=3000", ...).
  void engineSettings(const std::string& lines) {
    nexgate::testing::writeFile(settingsFile(), lines);
    std::filesystem::permissions(settingsFile(), static_cast<std::filesystem::perms>(0644));
  }

  // The next configuration request is answered after three seconds, with an error.
  void slowConfigurationAnswer() {
    account_->dev("POST", "/__dev/scenarios",
                  {{"path", "/api/v1/client/config"}, {"method", "GET"}, {"status", 503}, {"delay_ms", 3000}, {"times", 1}});
  }

  bool fetchingConfiguration() { return state() == TunnelState::connecting && stack_->configs().refreshing(); }
  bool armed() const { return network_.clientTables().find("tun-ks") != std::string::npos; }
  bool tunnelUp() const { return network_.inClient({"ip", "link", "show", "dev", "tun0"}); }
  TunnelState state() { return stack_->controller().state(); }

  // Probes everything now, then checks that the state still holds, so every
  // probe saw it; the outcomes are compared with the promise.
  void probeWhile(const std::string& name, const std::function<bool()>& holds) {
    const ProbeOutcomes outcomes = targets_.probeAll();
    ASSERT_TRUE(holds()) << name << " ended while the probes ran";
    ObservedState observed{name, outcomes, {}};
    const LeakMatrix::Row* promised = promisedMatrix().find(name);
    if (promised == nullptr) {
      ADD_FAILURE() << "docs/security.md promises nothing for the state " << name;
    } else {
      observed.differences = connection::testing::matrixDifferences(promised->cells, verdictsOf(outcomes));
      for (const std::string& difference : observed.differences) ADD_FAILURE() << name << ": " << difference;
    }
    if (!observed.differences.empty()) {
      for (const auto& [kind, outcome] : outcomes) {
        std::cerr << "  " << probeName(kind) << ": " << outcome.detail << "\n";
      }
    }
    observedStates().push_back(std::move(observed));
  }

  // Starts an operation of the controller and lets it run on.
  void begin(QCoro::Task<void> operation) { runtime::startDetached(std::move(operation)); }

  // A new engine of the helper that is not yet up.
  bool newEngineStarting(const std::vector<pid_t>& before) {
    const std::vector<pid_t> engines = stack_->engines();
    return engines.size() == 1 && engines != before && !tunnelUp();
  }

  void connect() {
    ASSERT_EQ(stack_->connect(), "");
    ASSERT_TRUE(waitUntil([this] { return tunnelUp(); }, 5s));
  }

  void crashTheEngine() {
    const std::vector<pid_t> engines = stack_->engines();
    ASSERT_EQ(engines.size(), 1u);
    ASSERT_EQ(::kill(engines.front(), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::failed; }, 15s)) << stack_->helperLog();
    stack_->settle();
  }

  void killTheHelper() {
    // The stand-in reports its interface on its error output just after the
    // start is answered; written to a dead helper that line would end it by SIGPIPE.
    std::this_thread::sleep_for(300ms);
    nexgate::testing::NexgateProcess& helper = stack_->helperProcess();
    ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
    ASSERT_TRUE(helper.waitForExit(5s).has_value());
    ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::failed; }, 10s)) << "the status watch missed it";
  }

  std::string helperState() { return helperStatus().value("state", ""); }

  LeakProbeTargets targets_{network_};
  nexgate::testing::TemporaryDirectory engineSettingsFolder_;
  QTemporaryDir home_;
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(home_.filePath("settings.ini"));
  std::unique_ptr<AppState> state_;
};

TEST_F(KillSwitchMatrix, Disconnected) {
  probeWhile("disconnected", [this] { return state() == TunnelState::disconnected && !armed(); });
}

TEST_F(KillSwitchMatrix, ConnectingWhileTheEngineIsSlowToBringItsInterfaceUp) {
  engineSettings("STAND_IN_TUN_DELAY_MS=3000\n");
  begin(stack_->controller().connect());
  ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::connecting && armed() && newEngineStarting({}); }, 10s));
  probeWhile("connecting", [this] { return state() == TunnelState::connecting && !tunnelUp(); });
  EXPECT_TRUE(stack_->waitConnected(15s)) << stack_->failureText();
}

// Before the start reaches the helper the client refreshes its configuration:
// here the control plane takes three seconds to fail, and the client goes on
// with the configuration it holds from an earlier connect.
TEST_F(KillSwitchMatrix, ConnectingBeforeTheStartReachesTheHelper) {
  connect();
  runTask(stack_->controller().disconnect());
  slowConfigurationAnswer();
  begin(stack_->controller().connect());
  ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::connecting && fetchingConfiguration(); }, 5s));
  probeWhile("connecting, before the helper's start", [this] { return fetchingConfiguration() && !armed(); });
  EXPECT_TRUE(stack_->waitConnected(15s)) << stack_->failureText();
}

TEST_F(KillSwitchMatrix, RetryAfterAnEngineCrashBeforeTheStartReachesTheHelper) {
  connect();
  crashTheEngine();
  slowConfigurationAnswer();
  begin(stack_->controller().connect());  // the failure card's retry
  ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::connecting && fetchingConfiguration(); }, 5s));
  probeWhile("retry after an engine crash, before the helper's start",
             [this] { return fetchingConfiguration() && helperState() == "failed"; });
  EXPECT_TRUE(stack_->waitConnected(15s)) << stack_->failureText();
}

TEST_F(KillSwitchMatrix, Connected) {
  connect();
  probeWhile("connected", [this] { return state() == TunnelState::connected && tunnelUp(); });
}

TEST_F(KillSwitchMatrix, ConnectedWithTheLanBlocked) {
  stack_->setting(connection::settings_keys::blockLan, true);
  connect();
  probeWhile("connected, LAN blocked", [this] { return state() == TunnelState::connected && tunnelUp(); });
}

// A mode change rebuilds the running tunnel; the new engine is slow, so the
// probes run between the old engine's end and the new interface.
TEST_F(KillSwitchMatrix, ReloadIntoGlobalMode) {
  stack_->setting(connection::settings_keys::mode, "rule");
  connect();
  const std::vector<pid_t> before = stack_->engines();
  engineSettings("STAND_IN_TUN_DELAY_MS=3000\n");
  stack_->setting(connection::settings_keys::mode, "global");
  begin(stack_->controller().reload());
  ASSERT_TRUE(waitUntil([&] { return state() == TunnelState::connecting && armed() && newEngineStarting(before); }, 10s));
  probeWhile("reload into global mode", [this] { return state() == TunnelState::connecting && !tunnelUp(); });
  EXPECT_TRUE(stack_->waitConnected(15s)) << stack_->failureText();
}

TEST_F(KillSwitchMatrix, ReloadIntoRuleMode) {
  connect();
  const std::vector<pid_t> before = stack_->engines();
  engineSettings("STAND_IN_TUN_DELAY_MS=3000\n");
  stack_->setting(connection::settings_keys::mode, "rule");
  begin(stack_->controller().reload());
  ASSERT_TRUE(waitUntil([&] { return state() == TunnelState::connecting && !armed() && newEngineStarting(before); }, 10s));
  probeWhile("reload into rule mode", [this] { return state() == TunnelState::connecting && !tunnelUp(); });
  EXPECT_TRUE(stack_->waitConnected(15s)) << stack_->failureText();
}

TEST_F(KillSwitchMatrix, FailoverToAnotherNode) {
  connect();
  const std::vector<pid_t> before = stack_->engines();
  network_.closeListener(TunnelNetwork::nodeAddress(1));
  stack_->fire(TunnelStack::health);
  stack_->settle();
  engineSettings("STAND_IN_TUN_DELAY_MS=3000\n");
  stack_->fire(TunnelStack::health);  // the second missed probe: the rebuild without that node
  ASSERT_TRUE(waitUntil([&] { return state() == TunnelState::connecting && armed() && newEngineStarting(before); }, 10s));
  probeWhile("failover to another node", [this] { return state() == TunnelState::connecting && !tunnelUp(); });
  EXPECT_TRUE(stack_->waitConnected(15s)) << stack_->failureText();
  EXPECT_EQ(stack_->controller().excludedNodes(), std::set<std::string>{"n3"});
}

TEST_F(KillSwitchMatrix, EngineCrash) {
  connect();
  crashTheEngine();
  ASSERT_EQ(helperState(), "failed");
  probeWhile("engine crash", [this] { return state() == TunnelState::failed && armed(); });
}

TEST_F(KillSwitchMatrix, ConnectFailedAsTheEngineWouldNotStart) {
  engineSettings("STAND_IN_FAIL=stand-in engine: refusing to start\n");
  EXPECT_NE(stack_->connect(), "");
  ASSERT_EQ(state(), TunnelState::failed);
  ASSERT_EQ(helperState(), "failed");
  probeWhile("connect failed, the engine would not start", [this] { return state() == TunnelState::failed && armed(); });
}

// The engine ignores SIGINT, so the helper waits for it before its SIGKILL;
// the filters go first.
TEST_F(KillSwitchMatrix, Disconnecting) {
  engineSettings("STAND_IN_IGNORE_SIGINT=1\n");
  connect();
  begin(stack_->controller().disconnect());
  ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::disconnecting && !armed() && !stack_->engines().empty(); },
                        10s, 2ms));
  probeWhile("disconnecting", [this] { return state() == TunnelState::disconnecting && !stack_->engines().empty(); });
  EXPECT_TRUE(waitUntil([this] { return state() == TunnelState::disconnected; }, 10s));
}

TEST_F(KillSwitchMatrix, HelperKilled) {
  connect();
  killTheHelper();
  probeWhile("helper killed with SIGKILL", [this] { return armed() && tunnelUp(); });
}

// As the service manager stops it: the endpoint closes, then everything is taken down.
TEST_F(KillSwitchMatrix, HelperStopped) {
  connect();
  nexgate::testing::NexgateProcess& helper = stack_->helperProcess();
  ASSERT_EQ(::kill(helper.pid(), SIGTERM), 0);
  ASSERT_TRUE(waitUntil(
      [this] { return !std::filesystem::exists(stack_->helperSocket()) && !armed() && stack_->engines().empty(); }, 10s));
  probeWhile("helper stopped (SIGTERM)", [this] { return !armed() && !tunnelUp(); });
}

TEST_F(KillSwitchMatrix, HelperRestarted) {
  connect();
  killTheHelper();
  ASSERT_EQ(stack_->startHelper(helperEnvironment_), "");
  ASSERT_TRUE(waitUntil([this] { return stack_->engines().empty(); }, 10s)) << "the leftover engine is still there";
  probeWhile("helper restarted", [this] { return state() == TunnelState::failed && helperState() == "disconnected"; });
}

TEST_F(KillSwitchMatrix, RestoreNetworkAfterAnEngineCrash) {
  connect();
  crashTheEngine();
  const std::string log = runTask(stack_->controller().restoreNetwork());
  EXPECT_EQ(log, "removed packet filters\n");
  probeWhile("restore-network", [this] { return state() == TunnelState::disconnected && !armed(); });
}

// The server's clock runs past the plan; the account tick notices and ends the tunnel.
TEST_F(KillSwitchMatrix, PlanExpiredWhileConnected) {
  connect();
  account_->shiftServerClock((planDays_ + 1) * 24 * 3600);
  stack_->fire(TunnelStack::account);
  ASSERT_TRUE(waitUntil([this] { return state() == TunnelState::failed; }, 20s));
  stack_->settle();
  ASSERT_EQ(stack_->controller().failure(),
            (connection::TunnelFailure{connection::FailureKind::expired, std::nullopt}));
  probeWhile("plan expired while connected", [this] { return state() == TunnelState::failed && !armed(); });
  account_->shiftServerClock(0);
}

TEST_F(KillSwitchMatrix, SignOut) {
  connect();
  runTask(state_->authentication().signOut());
  ASSERT_EQ(state_->signIn().stage(), account::AuthStage::loggedOut);
  probeWhile("sign-out", [this] { return state() == TunnelState::disconnected && helperState() == "disconnected"; });
}

TEST_F(KillSwitchMatrix, Quit) {
  connect();
  QPointer<QWindow> window = new QWindow;
  window->show();
  WindowController controller(*window, WindowController::Parts{nullptr, std::filesystem::path(home_.path().toStdString()),
                                                               &stack_->controller(), {}});
  controller.exitApplication();
  ASSERT_TRUE(waitUntil([&] { return window.isNull(); }, 20s)) << "the window is still there";
  probeWhile("quit", [this] { return helperState() == "disconnected" && stack_->engines().empty(); });
}

}  // namespace
}  // namespace orbiq::shell

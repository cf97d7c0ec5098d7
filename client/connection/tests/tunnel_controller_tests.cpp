// The tunnel controller with the real configuration store over TLS (the
// development control plane answering "/client/config" as scripted), the real
// rule-set store and settings, a helper in memory and timers fired by hand.
#include "client/connection/tunnel_controller.h"

#include "client/account/api_exception.h"
#include "client/account/testing/development_control_plane.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/config_store.h"
#include "client/connection/rule_set_store.h"
#include "client/connection/testing/scripted_tunnel_helper.h"
#include "client/runtime/detached.h"
#include "client/storage/preferences_store.h"
#include "client/testing/event_log_lines.h"
#include "client/testing/run_task.h"
#include "common/time_format.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace orbiq::connection {
namespace {

using namespace std::chrono_literals;
using account::testing::ManualTimer;
using nlohmann::json;
using testing::ScriptedTunnelHelper;
using testing_support::runTask;
using testing_support::spinEventLoop;
using testing_support::waitUntil;
using Clock = std::chrono::system_clock;

constexpr std::string_view brandHost = "api.brand.test";
constexpr const char* configPath = "/api/v1/client/config";

CacheKey testKey() {
  CacheKey key{};
  key.fill(5);
  return key;
}

json node(const std::string& id, const std::string& server) {
  return {{"id", id},         {"name", id},       {"region", "JP"},
          {"server", server}, {"port", 8388},     {"method", "2022-blake3-aes-256-gcm"},
          {"password", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}};
}

json configuration(const std::string& version, json entitlement = {{"state", "active"}}, int nodeCount = 2) {
  json nodes = json::array();
  for (int index = 1; index <= nodeCount; ++index) {
    nodes.push_back(node("n" + std::to_string(index), "198.51.100." + std::to_string(index)));
  }
  return {{"version", version},
          {"nodes", nodes},
          {"dns", {{"remote", "1.1.1.1"}, {"direct", "223.5.5.5"}}},
          {"entitlement", std::move(entitlement)}};
}

std::size_t logCount(std::string_view text) {
  const auto lines = diagnostics::EventLog::instance().lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class TunnelControllerTest : public ::testing::Test {
 protected:
  enum Timer { health, account, statistics, expiry, reminder };

  TunnelControllerTest() {
    serveConfig(configuration("v1"));
    controlPlane_.accountDocument.entitlement.state = account::EntitlementState::active;
  }

  ~TunnelControllerTest() override {
    waitUntil([this] { return !configs_ || !configs_->refreshing(); }, 10s);
    spinEventLoop(20ms);
  }

  // Every "/client/config" from now on answers with this document.
  void serveConfig(const json& document, int status = 200) {
    dev("POST", "/__dev/reset");
    json scenario{{"path", configPath}, {"status", status}};
    if (status == 200) {
      scenario["body"] = json{{"data", document}};
    } else {
      scenario["body"] = json{{"error", {{"code", "internal"}, {"message", "x"}}}};
    }
    dev("POST", "/__dev/scenarios", scenario);
  }

  json dev(const std::string& method, const std::string& path, const json& body = json::object()) {
    return server_.dev(method, path, body);
  }

  TunnelController& controller() {
    if (!controller_) build();
    return *controller_;
  }

  void build() {
    configs_ = std::make_unique<ConfigStore>(server_.api(), ConfigCacheFile(cachePath(), testKey()), server_.hosts(), [] {},
                                             std::make_unique<ManualTimer>(), [this] { return now_; });
    configs_->load();
    timers_.clear();
    controller_ = std::make_unique<TunnelController>(
        TunnelController::Services{controlPlane_, *configs_, server_.hosts(), *preferences_, ruleSets_, helper_},
        [this](const account::AccountDocument& document) { hooked_.push_back(document); },
        [this] {
          auto timer = std::make_unique<ManualTimer>();
          timers_.push_back(timer.get());
          return timer;
        },
        [this] { return now_; });
    QObject::connect(controller_.get(), &TunnelController::changed, [this] { ++notifications_; });
  }

  void setting(const char* key, const json& value) {
    const bool saved = value.is_string() ? preferences_->setText(key, value.get<std::string>())
                                         : preferences_->setJson(key, value);
    ASSERT_TRUE(saved);
  }

  void globalWithKillSwitch() {
    setting(settings_keys::mode, "global");
    setting(settings_keys::killSwitch, true);
  }

  void connectNow() {
    runTask(controller().connect());
    ASSERT_EQ(controller().state(), TunnelState::connected) << failureText();
  }

  std::string failureText() const {
    return controller_ && controller_->failure() ? failureMessage(*controller_->failure()) : "";
  }

  void fire(Timer timer) { timers_.at(timer)->fire(); }

  // Lets detached work (timer ticks, queued operations) run to its end.
  void settle() {
    spinEventLoop(50ms);
    waitUntil(
        [this] {
          return controller().pending() == 0 && !configs_->refreshing() && !controller().healthMonitor().tickRunning();
        },
        10s);
    spinEventLoop(20ms);
  }

  std::filesystem::path cachePath() const { return std::filesystem::path(home_.path().toStdString()) / "cfg.bin"; }

  QTemporaryDir home_;
  account::testing::DevelopmentControlPlane server_{std::string(brandHost)};
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(home_.filePath("settings.ini"));
  RuleSetStore ruleSets_{std::filesystem::path(home_.path().toStdString()) / "rules",
                         [this](std::string url, std::size_t limit) -> QCoro::Task<std::string> {
                           co_return co_await server_.api().boundedDownload(std::move(url), limit);
                         }};
  account::testing::CallLog calls_;
  account::testing::ScriptedControlPlane controlPlane_{calls_};
  ScriptedTunnelHelper helper_;
  Clock::time_point now_ = Clock::now();
  std::unique_ptr<ConfigStore> configs_;
  std::vector<ManualTimer*> timers_;
  std::unique_ptr<TunnelController> controller_;
  std::vector<account::AccountDocument> hooked_;
  int notifications_ = 0;
};

// ---- connect

TEST_F(TunnelControllerTest, ConnectInGlobalModeStartsWithTheKillSwitchAndEveryNode) {
  globalWithKillSwitch();
  json document = configuration("v7");
  document["nodes"].push_back(node("n6", "2001:db8::6"));
  serveConfig(document);
  connectNow();

  EXPECT_TRUE(helper_.watchStarted);
  EXPECT_EQ(helper_.calls, (std::vector<std::string>{"probe", "start"}));
  const StartRequest& sent = helper_.starts.at(0);
  EXPECT_EQ(sent.mode, TunnelMode::global);
  EXPECT_TRUE(sent.killSwitch);
  EXPECT_FALSE(sent.blockLan);
  EXPECT_TRUE(sent.ruleSets.empty());
  EXPECT_EQ(sent.nodes, (std::vector<std::string>{"198.51.100.1:8388", "198.51.100.2:8388", "[2001:db8::6]:8388"}));
  EXPECT_EQ(sent.brandHosts, (std::vector<std::string>{std::string(brandHost)}));
  EXPECT_NE(sent.config.find("https://api.brand.test/"), std::string::npos);
  EXPECT_EQ(controller().connectedVersion(), "v7");
  EXPECT_TRUE(controller().armed());
  EXPECT_FALSE(controller().rulesUnavailable());
  EXPECT_TRUE(testing_support::eventLogHas("up mode=global ks=true lan=false nodes=3 bypass=false"));
  EXPECT_TRUE(controller().timers().periodicRunning());
  EXPECT_GT(notifications_, 0);
}

TEST_F(TunnelControllerTest, RuleModeIgnoresTheKillSwitchAndReportsMissingRuleSets) {
  setting(settings_keys::killSwitch, true);
  setting(settings_keys::blockLan, true);
  connectNow();
  const StartRequest& sent = helper_.starts.at(0);
  EXPECT_EQ(sent.mode, TunnelMode::rule);
  EXPECT_FALSE(sent.killSwitch);
  EXPECT_TRUE(sent.blockLan);
  EXPECT_TRUE(controller().rulesUnavailable());
  EXPECT_TRUE(testing_support::eventLogHas("up mode=rule ks=false lan=true nodes=2 bypass=false"));
}

TEST_F(TunnelControllerTest, ConnectFailuresEndInTheirKinds) {
  struct Case {
    const char* name;
    json entitlement;
    int nodes;
    std::function<void(ScriptedTunnelHelper&)> script;
    FailureKind kind;
    std::optional<std::string> detail;
  };
  const std::string past = iso8601UtcWithFraction(Clock::now() - 1h);
  const std::vector<Case> cases{
      {"no entitlement", json::object(), 2, {}, FailureKind::noEntitlement, std::nullopt},
      {"expired state", {{"state", "expired"}}, 2, {}, FailureKind::expired, std::nullopt},
      {"active but past expiry", {{"state", "active"}, {"expires_at", past}}, 2, {}, FailureKind::expired, std::nullopt},
      {"traffic used up", {{"state", "active"}, {"traffic_total", 100}, {"traffic_used", 100}}, 2, {},
       FailureKind::exhausted, std::nullopt},
      {"disabled", {{"state", "disabled"}}, 2, {}, FailureKind::disabled, std::nullopt},
      {"no nodes", {{"state", "active"}}, 0, {}, FailureKind::noNodes, std::nullopt},
      {"helper not running", {{"state", "active"}}, 2,
       [](ScriptedTunnelHelper& helper) {
         helper.failures["probe"] =
             std::make_exception_ptr(TunnelException("helper_unavailable", "helper not running"));
       },
       FailureKind::helperUnavailable, "helper_unavailable"},
      {"engine refused the start", {{"state", "active"}}, 2,
       [](ScriptedTunnelHelper& helper) {
         helper.failures["start"] = std::make_exception_ptr(TunnelException("invalid_config", " nodes "));
       },
       FailureKind::engineFailed, "nodes"},
      {"permission", {{"state", "active"}}, 2,
       [](ScriptedTunnelHelper& helper) {
         helper.failures["start"] = std::make_exception_ptr(TunnelException("permission_denied"));
       },
       FailureKind::permissionDenied, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    serveConfig(configuration("v1", testCase.entitlement, testCase.nodes));
    helper_.failures.clear();
    if (testCase.script) testCase.script(helper_);
    runTask(controller().connect());
    EXPECT_EQ(controller().state(), TunnelState::failed);
    ASSERT_TRUE(controller().failure());
    EXPECT_EQ(controller().failure()->kind, testCase.kind);
    EXPECT_EQ(controller().failure()->detail, testCase.detail);
    EXPECT_FALSE(controller().armed());
  }
  EXPECT_TRUE(testing_support::eventLogHas("connect failed: TunnelException(invalid_config:"));
}

TEST_F(TunnelControllerTest, ActiveEntitlementWithoutTrafficLimitIsNeverExhausted) {
  serveConfig(configuration("v1", {{"state", "active"}, {"traffic_total", 0}, {"traffic_used", 5000}}));
  connectNow();
}

TEST_F(TunnelControllerTest, WithoutAnyConfigurationTheConnectNamesTheControlPlaneError) {
  serveConfig(json(), 500);
  runTask(controller().connect());
  ASSERT_TRUE(controller().failure());
  EXPECT_EQ(controller().failure()->kind, FailureKind::configUnavailable);
  EXPECT_EQ(controller().failure()->detail, "internal");
  EXPECT_EQ(helper_.count("start"), 0);
}

TEST_F(TunnelControllerTest, CachedConfigurationServesForADayWhenTheControlPlaneFails) {
  for (const auto& [age, connects] : {std::pair{23h, true}, std::pair{25h, false}}) {
    SCOPED_TRACE(age.count());
    // An earlier run fetched and cached the configuration `age` ago.
    std::filesystem::remove(cachePath());
    serveConfig(configuration("cached"));
    now_ = Clock::now() - age;
    build();
    runTask(configs_->refresh(false));
    now_ = Clock::now();
    controller_.reset();
    build();  // a fresh start: the configuration comes from the cache
    ASSERT_TRUE(configs_->fromCache());
    serveConfig(json(), 500);
    runTask(controller().connect());
    if (connects) {
      EXPECT_EQ(controller().state(), TunnelState::connected);
      EXPECT_EQ(controller().connectedVersion(), "cached");
    } else {
      ASSERT_TRUE(controller().failure());
      EXPECT_EQ(controller().failure()->kind, FailureKind::configExpired);
    }
    runTask(controller().disconnect());
  }
}

// ---- the queue

TEST_F(TunnelControllerTest, ToggleIsDecidedWhenItsTurnComes) {
  for (const bool startSucceeds : {true, false}) {
    SCOPED_TRACE(startSucceeds);
    helper_.calls.clear();
    if (!startSucceeds) helper_.nextFailures["start"] = std::make_exception_ptr(TunnelException("engine_failed"));
    helper_.startGate = std::make_shared<runtime::Latch>();
    runtime::startDetached(controller().toggle());  // connects
    waitUntil([this] { return controller().state() == TunnelState::connecting; }, 5s);
    bool secondDone = false;
    runtime::startDetached([](TunnelController& tunnel, bool& done) -> QCoro::Task<void> {
      co_await tunnel.toggle();
      done = true;
    }(controller(), secondDone));
    spinEventLoop(20ms);
    EXPECT_EQ(controller().busy(), 1);
    helper_.startGate->set();
    helper_.startGate.reset();
    waitUntil([&] { return secondDone; }, 10s);
    if (startSucceeds) {
      // Pressed while connecting: the connect succeeded, so the press disconnects.
      EXPECT_EQ(controller().state(), TunnelState::disconnected);
      EXPECT_EQ(helper_.count("stop"), 1);
    } else {
      // The connect failed, so the press connects again.
      EXPECT_EQ(controller().state(), TunnelState::connected);
      EXPECT_EQ(helper_.count("start"), 2);
      runTask(controller().disconnect());
    }
  }
}

TEST_F(TunnelControllerTest, DisconnectWithAFailureEndsFailedAndAStopErrorIsOnlyLogged) {
  connectNow();
  helper_.failures["stop"] = std::make_exception_ptr(TunnelException("helper_unavailable", "pipe 2"));
  runTask(controller().disconnect(TunnelFailure{FailureKind::expired, std::nullopt}));
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(controller().failure(), (TunnelFailure{FailureKind::expired, std::nullopt}));
  EXPECT_FALSE(controller().armed());
  EXPECT_FALSE(controller().timers().periodicRunning());
  EXPECT_FALSE(controller().connectedVersion());
  EXPECT_TRUE(testing_support::eventLogHas("disconnect error: TunnelException(helper_unavailable: pipe 2)"));
}

TEST_F(TunnelControllerTest, ABurstOfReloadsRebuildsOnce) {
  connectNow();
  helper_.startGate = std::make_shared<runtime::Latch>();
  runtime::startDetached(controller().reload());
  waitUntil([this] { return controller().state() == TunnelState::connecting; }, 5s);
  for (int press = 0; press < 3; ++press) runtime::startDetached(controller().reload());
  helper_.startGate->set();
  helper_.startGate.reset();
  settle();
  // The first reload was already running; the three after it collapse into one.
  EXPECT_EQ(helper_.count("start"), 3);
  EXPECT_EQ(controller().state(), TunnelState::connected);
  EXPECT_EQ(helper_.count("probe"), 1);  // a reload does not probe
}

TEST_F(TunnelControllerTest, ReloadWithoutATunnelOnlyTidiesUpWhenTheKillSwitchAllows) {
  // Disconnected: nothing reaches the helper.
  runTask(controller().reload());
  EXPECT_EQ(controller().state(), TunnelState::disconnected);
  EXPECT_TRUE(helper_.calls.empty());

  // Failed in global mode with the kill switch: the block stays.
  globalWithKillSwitch();
  serveConfig(configuration("v1", json::object()));
  runTask(controller().connect());
  ASSERT_EQ(controller().state(), TunnelState::failed);
  runTask(controller().reload());
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(helper_.count("stop"), 0);

  // Failed with the kill switch off: the helper is told to stop.
  setting(settings_keys::killSwitch, false);
  runTask(controller().reload());
  EXPECT_EQ(controller().state(), TunnelState::disconnected);
  EXPECT_EQ(helper_.count("stop"), 1);
}

TEST_F(TunnelControllerTest, AFailedReloadKeepsTheRunningTunnelOrFails) {
  connectNow();
  serveConfig(configuration("v2", json::object()));
  // The helper still runs the previous tunnel.
  runTask(controller().reload());
  EXPECT_EQ(controller().state(), TunnelState::connected);
  EXPECT_TRUE(testing_support::eventLogHas("reload failed: noEntitlement"));

  // The helper has nothing running any more.
  helper_.statusAnswer = HelperStatus{};
  runTask(controller().reload());
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(controller().failure()->kind, FailureKind::noEntitlement);
  EXPECT_FALSE(controller().armed());
  EXPECT_EQ(helper_.count("stop"), 1);  // rule mode: no kill switch to keep
}

TEST_F(TunnelControllerTest, AFailedReloadWhoseStatusCheckFailsTooEndsFailedAndARetryConnects) {
  connectNow();
  helper_.nextFailures["start"] = std::make_exception_ptr(TunnelException("helper_unavailable", "pipe 109"));
  helper_.nextFailures["status"] = std::make_exception_ptr(MalformedHelperAnswer("helper answer is not a JSON object"));
  runTask(controller().reload());
  EXPECT_EQ(controller().state(), TunnelState::failed);
  ASSERT_TRUE(controller().failure());
  EXPECT_EQ(controller().failure()->kind, FailureKind::helperUnavailable);
  EXPECT_FALSE(controller().armed());
  EXPECT_FALSE(controller().timers().periodicRunning());
  connectNow();
  EXPECT_EQ(helper_.count("start"), 3);
}

TEST_F(TunnelControllerTest, AFailedReloadIsNotRepeatedUntilTheConfigurationChangesAgain) {
  connectNow();
  const std::size_t failedBefore = logCount("reload failed: noNodes");
  // A new version without nodes: its rebuild fails and the running tunnel stays.
  serveConfig(configuration("v2", {{"state", "active"}}, 0));
  runTask(configs_->refresh(true));
  settle();
  ASSERT_EQ(controller().state(), TunnelState::connected);
  EXPECT_EQ(logCount("reload failed: noNodes"), failedBefore + 1);
  const int statusChecks = helper_.count("status");

  // The same version notified again and again (each forced refresh does so).
  for (int refresh = 0; refresh < 3; ++refresh) {
    runTask(configs_->refresh(true));
    settle();
  }
  EXPECT_EQ(logCount("reload failed: noNodes"), failedBefore + 1) << "nothing changed, nothing rebuilt";
  EXPECT_EQ(helper_.count("status"), statusChecks);
  EXPECT_EQ(controller().state(), TunnelState::connected);
  EXPECT_EQ(controller().connectedVersion(), "v1");

  // A version that changes again is rebuilt.
  serveConfig(configuration("v3", {{"state", "active"}}, 3));
  runTask(configs_->refresh(true));
  settle();
  EXPECT_EQ(controller().state(), TunnelState::connected);
  EXPECT_EQ(controller().connectedVersion(), "v3");
  EXPECT_EQ(helper_.count("start"), 2);
}

TEST_F(TunnelControllerTest, RestoreNetworkReportsTheHelpersStepsAndLeavesNothingArmed) {
  connectNow();
  EXPECT_EQ(runTask(controller().restoreNetwork()), "a\nb\nc");
  EXPECT_EQ(controller().state(), TunnelState::disconnected);
  EXPECT_TRUE(testing_support::eventLogHas("restore network: 3 steps"));

  connectNow();
  helper_.failures["restore-network"] = std::make_exception_ptr(TunnelException("helper_unavailable", "pipe 2"));
  EXPECT_THROW(runTask(controller().restoreNetwork()), TunnelException);
  EXPECT_EQ(controller().state(), TunnelState::connected);
  EXPECT_FALSE(controller().armed());
  EXPECT_FALSE(controller().timers().periodicRunning());
}

// ---- what the helper reports

TEST_F(TunnelControllerTest, HelperStatusEventsWhileConnected) {
  struct Case {
    const char* name;
    HelperStatus event;
    TunnelState end;
    std::optional<TunnelFailure> failure;
  };
  const std::vector<Case> cases{
      {"revoked", {TunnelState::failed, "revoked", std::nullopt, std::nullopt}, TunnelState::failed,
       TunnelFailure{FailureKind::permissionDenied, std::nullopt}},
      {"helper stopped", {TunnelState::failed, "helper_unavailable", std::nullopt, std::nullopt}, TunnelState::failed,
       TunnelFailure{FailureKind::engineFailed, "helper_unavailable"}},
      {"engine gone", {TunnelState::disconnected, std::nullopt, std::nullopt, std::nullopt}, TunnelState::failed,
       TunnelFailure{FailureKind::engineFailed, std::nullopt}},
      {"still connected", {TunnelState::connected, std::nullopt, std::nullopt, std::nullopt}, TunnelState::connected,
       std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    connectNow();
    helper_.report(testCase.event);
    EXPECT_EQ(controller().state(), testCase.end);
    EXPECT_EQ(controller().failure(), testCase.failure);
    if (testCase.end == TunnelState::failed) {
      EXPECT_FALSE(controller().timers().periodicRunning());
    }
    runTask(controller().disconnect());
  }
  connectNow();
  helper_.report({TunnelState::failed, "helper_unavailable", std::nullopt, std::nullopt});
  EXPECT_EQ(failureText(), "连接组件启动失败：helper_unavailable");
}

TEST_F(TunnelControllerTest, HelperStatusEventsAreIgnoredWhileBusyAndWhenNothingIsArmed) {
  // After a restart the helper may still run a tunnel: nothing is armed, so it is not adopted.
  helper_.report({TunnelState::connected, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(controller().state(), TunnelState::disconnected);

  connectNow();
  helper_.startGate = std::make_shared<runtime::Latch>();
  runtime::startDetached(controller().reload());
  waitUntil([this] { return controller().busy() == 1; }, 5s);
  helper_.report({TunnelState::failed, "engine_failed", std::nullopt, std::nullopt});
  EXPECT_EQ(controller().state(), TunnelState::connecting);
  helper_.startGate->set();
  helper_.startGate.reset();
  settle();
  EXPECT_EQ(controller().state(), TunnelState::connected);
}

// ---- the account while connected

TEST_F(TunnelControllerTest, TwoUnreachableAccountRefreshesUnderTheKillSwitchBypassTheHostsOnce) {
  globalWithKillSwitch();
  connectNow();
  const account::ApiException network(0, "network", "unreachable");
  controller().noteAccountFailure(network);
  EXPECT_FALSE(controller().hostBypass());
  controller().noteAccountFailure(network);
  settle();
  EXPECT_TRUE(controller().hostBypass());
  EXPECT_EQ(helper_.count("start"), 2);
  EXPECT_TRUE(testing_support::eventLogHas("up mode=global ks=true lan=false nodes=2 bypass=true"));
  const std::size_t logged = logCount("control plane unreachable through tunnel; enabling host bypass");
  controller().noteAccountFailure(network);
  settle();
  EXPECT_EQ(helper_.count("start"), 2);
  EXPECT_EQ(logCount("control plane unreachable through tunnel; enabling host bypass"), logged);

  // A success in between starts the count again; other errors do not count.
  runTask(controller().disconnect());
  EXPECT_FALSE(controller().hostBypass());
  connectNow();
  controller().noteAccountFailure(network);
  account::AccountDocument fine;
  fine.entitlement.state = account::EntitlementState::active;
  controller().applyAccount(fine);
  controller().noteAccountFailure(network);
  controller().noteAccountFailure(account::ApiException(500, "internal", "x"));
  EXPECT_FALSE(controller().hostBypass());
}

TEST_F(TunnelControllerTest, AccountTickHandsTheAccountOnAndEndsTheTunnelWhenItIsRefused) {
  connectNow();
  fire(account);
  settle();
  ASSERT_EQ(hooked_.size(), 1u);
  EXPECT_EQ(controller().state(), TunnelState::connected);

  controlPlane_.accountDocument.entitlement.trafficTotal = 10;
  controlPlane_.accountDocument.entitlement.trafficUsed = 10;
  fire(account);
  settle();
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(controller().failure()->kind, FailureKind::exhausted);
  EXPECT_TRUE(testing_support::eventLogHas("entitlement exhausted: auto disconnect"));

  connectNow();
  controlPlane_.failures.emplace("account", account::ApiException(403, "account_suspended", "停用"));
  fire(account);
  settle();
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(controller().failure()->kind, FailureKind::disabled);
}

TEST_F(TunnelControllerTest, ExpiryTimersRemindFiveMinutesAheadAndDisconnectAtTheEnd) {
  const auto in = [this](std::chrono::minutes minutes) {
    return iso8601UtcWithFraction(now_ + minutes);
  };
  // Three minutes left: the reminder is raised at once, the expiry timer armed.
  serveConfig(configuration("v1", {{"state", "active"}, {"expires_at", in(3min)}}));
  connectNow();
  EXPECT_TRUE(controller().expiryReminder());
  EXPECT_TRUE(controller().timers().expiryArmed());
  EXPECT_FALSE(controller().timers().reminderArmed());
  runTask(controller().disconnect());

  // Ten minutes left: the reminder waits five.
  serveConfig(configuration("v2", {{"state", "active"}, {"expires_at", in(10min)}}));
  connectNow();
  ASSERT_TRUE(controller().timers().reminderArmed());
  // Five minutes from now by the server's clock, which the fetch measured a few milliseconds ahead.
  EXPECT_NEAR(static_cast<double>(timers_.at(reminder)->period().count()), 300000.0, 1000.0);
  int reminders = 0;
  QObject::connect(&controller(), &TunnelController::expiryReminderChanged, [&] { ++reminders; });
  fire(reminder);
  EXPECT_EQ(reminders, 1);
  fire(expiry);
  settle();
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(controller().failure()->kind, FailureKind::expired);
  EXPECT_TRUE(testing_support::eventLogHas("local clock reached expiry: auto disconnect"));
}

// ---- configuration changes while connected

TEST_F(TunnelControllerTest, ConfigurationChangesWhileConnected) {
  connectNow();
  // The same version: only the expiry timers follow it.
  runTask(configs_->refresh(true));
  settle();
  EXPECT_EQ(helper_.count("start"), 1);

  // A new version the entitlement allows: a hot reload.
  serveConfig(configuration("v2", {{"state", "active"}}, 3));
  runTask(configs_->refresh(true));
  settle();
  EXPECT_TRUE(testing_support::eventLogHas("config changed while connected, hot reload"));
  EXPECT_EQ(helper_.count("start"), 2);
  EXPECT_EQ(helper_.starts.back().nodes.size(), 3u);
  EXPECT_EQ(controller().connectedVersion(), "v2");

  // A new version the entitlement refuses: the tunnel ends.
  serveConfig(configuration("v3", {{"state", "expired"}}));
  runTask(configs_->refresh(true));
  settle();
  EXPECT_EQ(controller().state(), TunnelState::failed);
  EXPECT_EQ(controller().failure()->kind, FailureKind::expired);
}

// ---- statistics

TEST_F(TunnelControllerTest, StatisticsCarryRatesFromThePreviousSample) {
  connectNow();
  helper_.statsAnswer = TrafficStats{1000, 5000, 2s};
  fire(statistics);
  settle();
  EXPECT_EQ(controller().statistics().tx, 1000);
  EXPECT_EQ(controller().statistics().upRate, 0);  // no previous sample
  now_ += 2s;
  helper_.statsAnswer = TrafficStats{3000, 4000, 4s};  // rx went back: an engine restart
  fire(statistics);
  settle();
  EXPECT_EQ(controller().statistics().upRate, 1000);
  EXPECT_EQ(controller().statistics().downRate, 0);
  EXPECT_EQ(controller().statistics().uptime, 4s);
}

TEST_F(TunnelControllerTest, AStatisticsReadThatFailsOddlyLeavesTheNextTickFree) {
  connectNow();
  helper_.nextFailures["stats"] = std::make_exception_ptr(MalformedHelperAnswer("helper answer is not a JSON object"));
  fire(statistics);
  settle();
  EXPECT_EQ(controller().statistics(), TrafficStats{});
  helper_.statsAnswer = TrafficStats{1000, 5000, 2s};
  fire(statistics);
  settle();
  EXPECT_EQ(controller().statistics().tx, 1000) << "the statistics go on after the failed read";
}

// ---- health and failover

TEST_F(TunnelControllerTest, NodesThatMissTwoProbesAreLeftOutOfTheRebuild) {
  serveConfig(configuration("v1", {{"state", "active"}}, 5));
  connectNow();
  helper_.latencies["198.51.100.2:8388"] = std::nullopt;
  helper_.latencies["198.51.100.4:8388"] = std::nullopt;
  fire(health);
  settle();
  EXPECT_FALSE(isNodeDown(controller().nodeHealth(), "n2"));  // one miss is not down
  EXPECT_EQ(helper_.count("start"), 1);
  fire(health);
  settle();
  EXPECT_TRUE(isNodeDown(controller().nodeHealth(), "n2"));
  EXPECT_TRUE(testing_support::eventLogHas("node failover: 2 down, reloading"));
  ASSERT_EQ(helper_.count("start"), 2);
  EXPECT_EQ(helper_.starts.back().nodes,
            (std::vector<std::string>{"198.51.100.1:8388", "198.51.100.3:8388", "198.51.100.5:8388"}));
  EXPECT_EQ(controller().excludedNodes(), (std::set<std::string>{"n2", "n4"}));

  // Down and still down: no second rebuild. Back up: healthy again, still left out until the next change.
  fire(health);
  settle();
  EXPECT_EQ(helper_.count("start"), 2);
  helper_.latencies.erase("198.51.100.2:8388");
  fire(health);
  settle();
  EXPECT_FALSE(isNodeDown(controller().nodeHealth(), "n2"));
  EXPECT_EQ(controller().nodeHealth().at("n2").latencyMs, 20);
}

TEST_F(TunnelControllerTest, NoNodeAnsweringRefreshesInsteadOfRebuilding) {
  connectNow();
  for (const char* server : {"198.51.100.1:8388", "198.51.100.2:8388"}) helper_.latencies[server] = std::nullopt;
  fire(health);
  settle();
  fire(health);
  settle();
  EXPECT_TRUE(testing_support::eventLogHas("all nodes unreachable"));
  EXPECT_EQ(helper_.count("start"), 1);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "account"), 1);
  // The configuration was fetched whole (forced), not revalidated.
  int forced = 0;
  const json log = dev("GET", "/__dev/log");
  for (const json& request : log["requests"]) {
    if (request["path"] != configPath) continue;
    const json& headers = request["headers"];
    forced += std::none_of(headers.begin(), headers.end(), [](const json& header) { return header[0] == "If-None-Match"; });
  }
  EXPECT_EQ(forced, 2);  // the connect's first fetch and the tick's
  EXPECT_EQ(controller().state(), TunnelState::connected);
}

TEST_F(TunnelControllerTest, AProbeThatFailsOddlyCountsAsNoAnswerAndTheNextTickStillRuns) {
  connectNow();
  // Something other than the helper answering: not a TunnelException.
  helper_.failures["latency"] = std::make_exception_ptr(MalformedHelperAnswer("empty answer"));
  fire(health);
  settle();
  EXPECT_FALSE(controller().healthMonitor().tickRunning());
  EXPECT_EQ(controller().nodeHealth().at("n1").failures, 1);
  helper_.failures.erase("latency");
  fire(health);
  settle();
  EXPECT_EQ(controller().nodeHealth().at("n1").failures, 0);
}

TEST_F(TunnelControllerTest, ANodeChosenByTheUserOnlyRecordsHealth) {
  setting(settings_keys::selectedNode, "n1");
  serveConfig(configuration("v1", {{"state", "active"}}, 3));
  connectNow();
  helper_.latencies["198.51.100.2:8388"] = std::nullopt;
  fire(health);
  settle();
  fire(health);
  settle();
  EXPECT_TRUE(isNodeDown(controller().nodeHealth(), "n2"));
  EXPECT_EQ(helper_.count("start"), 1);
}

TEST_F(TunnelControllerTest, MeasureAllRecordsEveryAnswerWithoutATunnel) {
  build();
  runTask(configs_->refresh(false));
  helper_.latencies["198.51.100.2:8388"] = std::nullopt;
  runTask(controller().measureAll());
  EXPECT_EQ(controller().nodeHealth().at("n1").latencyMs, 20);
  EXPECT_FALSE(controller().nodeHealth().at("n2").latencyMs);
  EXPECT_EQ(controller().nodeHealth().at("n2").failures, 0);
  EXPECT_EQ(controller().state(), TunnelState::disconnected);
}

TEST(ConnectedTimers, AWaitLongerThanOneTimerHoldsIsChained) {
  std::vector<ManualTimer*> made;
  ConnectedTimers timers([&made] {
    auto timer = std::make_unique<ManualTimer>();
    made.push_back(timer.get());
    return timer;
  });
  ManualTimer& expiryTimer = *made.at(3);
  int fired = 0;
  timers.armExpiry(std::chrono::milliseconds(30LL * 24 * 3600 * 1000), [&] { ++fired; });
  EXPECT_EQ(expiryTimer.period(), std::chrono::milliseconds(std::numeric_limits<int>::max()));
  expiryTimer.fire();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(expiryTimer.period(), std::chrono::milliseconds(30LL * 24 * 3600 * 1000 - std::numeric_limits<int>::max()));
  expiryTimer.fire();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timers.expiryArmed());
  expiryTimer.fire();  // fires once only
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace orbiq::connection

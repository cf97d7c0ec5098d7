// The account flows end to end: the real AppState and ControlPlaneApi over
// TLS against the development control plane's account system. Services built
// around the account side (tunnel, configuration, chat, updates) are recording
// doubles.
#include "client/account/account_record.h"
#include "client/account/api_client.h"
#include "client/account/authentication_flow.h"
#include "client/account/brand_host_list.h"
#include "client/account/control_plane_api.h"
#include "client/account/device_management.h"
#include "client/account/plan_purchase.h"
#include "client/account/testing/api_failure.h"
#include "client/account/sign_in_rules.h"
#include "client/account/testing/dev_surface.h"
#include "client/connection/config_store.h"
#include "client/connection/rule_set_store.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/shell/bootstrap.h"
#include "client/storage/preferences_store.h"
#include "client/storage/secure_store.h"
#include "client/testing/run_task.h"
#include "tools/control_plane/control_plane_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace orbiq::account {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CallLog;
using testing::ManualTimer;
using testing::RecordingCollaborators;
using testing_support::runTask;
using testing::apiFailure;

constexpr std::string_view brandHost = "api.brand.test";
constexpr std::string_view brandHosts[] = {brandHost};


// One installation of the client: its own secrets and settings, which outlive
// a restart of the stack built on them.
class Installation {
 public:
  Installation(const std::string& address, const std::string& caPem) : caPem_(caPem) {
    secrets_.useOwnerOnlyFile();
    resolver_->add(std::string(brandHost), {*IpAddress::parse(address)});
    start();
  }

  ~Installation() { settle(); }

  // Everything in memory is dropped and built again from what is on disk.
  void restart() {
    settle();
    appState_.reset();
    configStore_.reset();
    controlPlane_.reset();
    api_.reset();
    http_.reset();
    start();
  }

  shell::AppState& state() { return *appState_; }
  // The work after the first frame, as the application runs it.
  void bootstrap() {
    runTask(shell::runBootstrap(shell::BootstrapServices{
        hosts_, *preferences_,
        [this]() -> QCoro::Task<void> {
          configStore_->load();
          co_return;
        },
        *controlPlane_, *appState_}));
  }
  AuthenticationFlow& flow() { return appState_->authentication(); }
  AccountRecord& record() { return appState_->record(); }
  ApiClient& api() { return *api_; }
  connection::ConfigStore& configStore() { return *configStore_; }
  ManualTimer& configTimer() { return *configTimer_; }
  ManualTimer& accountTimer() { return *accountTimer_; }
  std::filesystem::path folder() const { return std::filesystem::path(home_.path().toStdString()); }
  storage::SecureStore& secrets() { return secrets_; }
  CallLog calls;
  RecordingCollaborators collaborators{calls};

 private:
  // Work started without waiting (the configuration refresh on signing in)
  // ends before the objects it uses go.
  void settle() {
    testing_support::waitUntil([this] { return !configStore_ || !configStore_->refreshing(); }, 10s);
    // Its waiters resume from the event loop once the refresh has ended.
    testing_support::spinEventLoop(20ms);
  }

  void start() {
    HttpsClientSettings settings;
    settings.trustedRootsPem = caPem_;
    settings.connectLimit = 5s;
    http_ = std::make_unique<HttpsClient>(resolver_, settings);
    api_ = std::make_unique<ApiClient>(*http_, hosts_, secrets_, ApiClientSettings{"direct", 10s, 10s});
    api_->setDeviceId("0123456789abcdef0123456789abcdef");
    controlPlane_ = std::make_unique<ControlPlaneApi>(*api_);
    connection::CacheKey key{};
    key.fill(9);
    auto configTimer = std::make_unique<ManualTimer>();
    configTimer_ = configTimer.get();
    configStore_ = std::make_unique<connection::ConfigStore>(
        *api_, connection::ConfigCacheFile(folder() / "state" / "cfg.bin", key), hosts_, [] {},
        std::move(configTimer));
    auto accountTimer = std::make_unique<ManualTimer>();
    accountTimer_ = accountTimer.get();
    appState_ = std::make_unique<shell::AppState>(*controlPlane_, *preferences_, hosts_, std::move(accountTimer));
    // The real configuration store; the tunnel, chat and updates record what they are asked.
    AccountCollaborators wired = collaborators.all();
    wired.configuration = configStore_.get();
    appState_->setCollaborators(wired);
    api_->setSessionLostHook([this] { runtime::startDetached(appState_->authentication().sessionLost()); });
  }

  QTemporaryDir home_;
  std::string caPem_;
  std::shared_ptr<FixedResolver> resolver_ = std::make_shared<FixedResolver>();
  BrandHostList hosts_{brandHosts};
  storage::SecureStore secrets_{QStringLiteral("OrbiqTest"),
                                std::filesystem::path(home_.path().toStdString()) / "secrets.json"};
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(home_.filePath("settings.ini"));
  std::unique_ptr<HttpsClient> http_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<ControlPlaneApi> controlPlane_;
  std::unique_ptr<connection::ConfigStore> configStore_;
  ManualTimer* configTimer_ = nullptr;
  ManualTimer* accountTimer_ = nullptr;
  std::unique_ptr<shell::AppState> appState_;
};

class AccountEndToEnd : public ::testing::Test {
 protected:
  AccountEndToEnd() { dev("POST", "/__dev/settings", {{"pow_difficulty", 6}}); }

  // A call of the control plane's test surface.
  json dev(const std::string& method, const std::string& path, const json& body = json::object()) {
    return testing::devSurfaceCall(devHttp_, brandHost, method, path, body);
  }


  // An account refresh started without waiting; ended is set when it has
  // ended, whatever its outcome.
  void refreshAccountAside(bool& ended) {
    runtime::startDetached([](AccountRecord* record, bool* done) -> QCoro::Task<void> {
      try {
        co_await record->refreshAccount();
      } catch (const ApiException&) {
      }
      *done = true;
    }(&client_.record(), &ended));
  }

  // A scripted answer of the control plane (see its /__dev/scenarios).
  void scenario(const json& description) { dev("POST", "/__dev/scenarios", description); }

  // The newest verification code mailed to the address.
  std::string verificationCode(const std::string& email) {
    std::string code;
    const json mail = dev("GET", "/__dev/mail");
    for (const json& message : mail["messages"]) {
      if (message["email"] == email && message["kind"] == "verify") code = message["code"];
    }
    return code;
  }

  // How many requests with this method and path the server received.
  long requestsTo(const std::string& method, const std::string& path) {
    long count = 0;
    const json log = dev("GET", "/__dev/log");
    for (const json& request : log["requests"]) {
      count += request["method"] == method && request["path"] == path;
    }
    return count;
  }

  // Signs in on the other installation and removes every other signed-in device there.
  void signOutFromAnotherDevice(Installation& other, const std::string& email) {
    runTask(other.flow().signIn(email, "password1"));
    for (const auto& device : runTask(other.state().devices().signedInDevices())) {
      if (!device.current) runTask(other.state().devices().removeDevice(device.id));
    }
    ASSERT_EQ(runTask(other.state().devices().signedInDevices()).size(), 1u);
  }

  // Registered and verified through the client itself.
  void registerAndVerify(Installation& client, const std::string& email) {
    runTask(client.flow().registerAccount(email, "", "password1"));
    ASSERT_EQ(client.state().signIn().stage(), AuthStage::needsVerify);
    runTask(client.flow().verify(verificationCode(normaliseEmail(email))));
    ASSERT_EQ(client.state().signIn().stage(), AuthStage::ready);
  }

  QTemporaryDir serverFolder_;
  std::string address_ = testing::privateLoopbackAddress();
  control_plane::ControlPlaneServer server_{control_plane::ServerOptions{
      std::filesystem::path(serverFolder_.path().toStdString()) / "state",
      {control_plane::ListenAddress{address_, 443}},
      {std::string(brandHost)}}};
  std::shared_ptr<FixedResolver> devResolver_ = [this] {
    auto resolver = std::make_shared<FixedResolver>();
    resolver->add(std::string(brandHost), {*IpAddress::parse(address_)});
    return resolver;
  }();
  HttpsClient devHttp_{devResolver_, [this] {
                         HttpsClientSettings settings;
                         settings.trustedRootsPem = server_.caCertificatePem();
                         return settings;
                       }()};
  Installation client_{address_, server_.caCertificatePem()};
};

TEST_F(AccountEndToEnd, RegisterVerifyAndLandSignedIn) {
  registerAndVerify(client_, "  New.User@Example.cn ");
  const auto& account = client_.record().account();
  ASSERT_TRUE(account);
  ASSERT_TRUE(account->user);
  EXPECT_EQ(account->user->email, "new.user@example.cn");
  EXPECT_TRUE(account->user->emailVerified);
  EXPECT_FALSE(account->user->shortNumber.empty());
  EXPECT_EQ(account->wallet.bonus, 500) << "the sign-up bonus";
  EXPECT_TRUE(runTask(client_.api().hasSession()));
  EXPECT_TRUE(client_.record().publicConfig()) << "loaded before registering";
}

TEST_F(AccountEndToEnd, AnUnverifiedUserSigningInIsAskedToVerify) {
  runTask(client_.flow().registerAccount("late@example.cn", "", "password1"));
  client_.restart();
  runTask(client_.flow().signIn("late@example.cn", "password1"));
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::needsVerify);
  EXPECT_EQ(client_.state().signIn().pendingEmail(), "late@example.cn");
  const ApiException refused = apiFailure(client_.record().refreshAccount());
  EXPECT_EQ(refused.code(), "email_unverified");
  runTask(client_.flow().verify(verificationCode("late@example.cn")));
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::ready);
}

TEST_F(AccountEndToEnd, WrongPasswordAndWrongCodeAreTheServersErrors) {
  registerAndVerify(client_, "u@example.cn");
  runTask(client_.flow().signOut());
  EXPECT_EQ(apiFailure(client_.flow().signIn("u@example.cn", "wrong-password")).code(), "invalid_credentials");
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::loggedOut);
  client_.state().signIn().setPendingEmail("u@example.cn");
  EXPECT_EQ(apiFailure(client_.flow().verify("000000")).code(), "invalid_code");
}

TEST_F(AccountEndToEnd, ARestartContinuesFromTheStoredRefreshToken) {
  registerAndVerify(client_, "keep@example.cn");
  client_.restart();
  EXPECT_FALSE(client_.record().account());
  EXPECT_TRUE(runTask(client_.api().hasSession()));
  runTask(client_.record().refreshAccount());
  ASSERT_TRUE(client_.record().account());
  EXPECT_EQ(client_.record().account()->user->email, "keep@example.cn");
  EXPECT_EQ(requestsTo("POST", "/api/v1/auth/refresh"), 1);
}

TEST_F(AccountEndToEnd, AnExpiredAccessTokenIsRefreshedOnceForTenRequests) {
  registerAndVerify(client_, "ten@example.cn");
  dev("POST", "/__dev/clock", {{"offset_seconds", 7200}});  // the server now holds the token expired
  std::vector<std::string> failures;
  for (int index = 0; index < 10; ++index) {
    runtime::startDetached(client_.record().refreshAccount(), [&](std::exception_ptr failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        failures.emplace_back(error.what());
      }
    });
  }
  // Successes do not report; wait for the account to arrive ten times over.
  testing_support::waitUntil([&] { return requestsTo("GET", "/api/v1/me") >= 20; }, 5s);
  testing_support::spinEventLoop(50ms);
  EXPECT_EQ(failures, std::vector<std::string>{}) << "every request succeeded after the refresh";
  EXPECT_EQ(requestsTo("POST", "/api/v1/auth/refresh"), 1);
  EXPECT_EQ(requestsTo("GET", "/api/v1/me"), 20 + 1) << "each one refused once, then repeated";
}

TEST_F(AccountEndToEnd, ARejectedRefreshSignsOut) {
  registerAndVerify(client_, "two@example.cn");
  Installation other(address_, server_.caCertificatePem());
  signOutFromAnotherDevice(other, "two@example.cn");

  const ApiException refused = apiFailure(client_.record().refreshAccount());
  EXPECT_FALSE(refused.isNetworkError()) << refused.what();
  testing_support::waitUntil([&] { return client_.state().signIn().stage() == AuthStage::loggedOut; }, 1s);
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::loggedOut);
  EXPECT_FALSE(runTask(client_.api().hasSession()));
  EXPECT_EQ(runTask(other.state().devices().signedInDevices()).size(), 1u);
}

TEST_F(AccountEndToEnd, AStoredSessionTheServerRejectsAtStartUpOpensSignIn) {
  // The server's own refusals of a stored refresh token: signed out elsewhere
  // (401 "invalid_argument") and a suspended account (403).
  const struct {
    const char* name;
    const char* email;
    bool suspend;
  } cases[] = {{"signed out elsewhere", "gone@example.cn", false}, {"suspended", "held@example.cn", true}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Installation client(address_, server_.caCertificatePem());
    registerAndVerify(client, testCase.email);
    if (testCase.suspend) {
      dev("POST", "/__dev/accounts/suspend", {{"email", testCase.email}, {"suspended", true}});
    } else {
      Installation other(address_, server_.caCertificatePem());
      signOutFromAnotherDevice(other, testCase.email);
    }
    client.restart();
    client.bootstrap();
    testing_support::spinEventLoop(50ms);  // the session-lost hook, started detached
    EXPECT_EQ(client.state().signIn().stage(), AuthStage::loggedOut);
    EXPECT_FALSE(client.record().offline());
    EXPECT_FALSE(runTask(client.api().hasSession()));
  }
}

TEST_F(AccountEndToEnd, SignOutWhileTheControlPlaneIsDownStillSignsOut) {
  registerAndVerify(client_, "down@example.cn");
  server_.stop();
  runTask(client_.flow().signOut());
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::loggedOut);
  EXPECT_FALSE(runTask(client_.api().hasSession()));
  EXPECT_FALSE(runTask(client_.secrets().read("rt")).has_value());
}

// Answers held back by the server while the user signs out: the configuration
// of the timer's refresh and the account document arrive afterwards.
TEST_F(AccountEndToEnd, AnswersArrivingAfterTheSignOutAreDropped) {
  registerAndVerify(client_, "late@example.cn");
  testing_support::waitUntil([&] { return !client_.configStore().refreshing(); }, 5s);
  // A period other than the default, so a restart after the sign-out would show.
  scenario({{"path", "/api/v1/client/config"}, {"times", 1}, {"body", {{"data", {{"version", "a"}, {"refresh_sec", 900}}}}}});
  ASSERT_TRUE(runTask(client_.configStore().refresh(true)));
  client_.configStore().startRefreshTimer();
  ASSERT_EQ(client_.configTimer().period(), 900s);
  const std::filesystem::path cache = client_.folder() / "state" / "cfg.bin";
  ASSERT_TRUE(std::filesystem::exists(cache));

  scenario({{"path", "/api/v1/client/config"}, {"times", 1}, {"delay_ms", 1500},
            {"body", {{"data", {{"version", "late"}, {"refresh_sec", 1200}}}}}});
  scenario({{"path", "/api/v1/me"}, {"times", 1}, {"delay_ms", 1500},
            {"body", {{"data", {{"user", {{"email", "late@example.cn"}, {"email_verified", true}}}}}}}});
  const long configsBefore = requestsTo("GET", "/api/v1/client/config");
  const long accountsBefore = requestsTo("GET", "/api/v1/me");
  client_.configTimer().fire();
  bool accountAnswered = false;
  refreshAccountAside(accountAnswered);
  ASSERT_TRUE(testing_support::waitUntil([&] {
    return requestsTo("GET", "/api/v1/client/config") > configsBefore && requestsTo("GET", "/api/v1/me") > accountsBefore;
  }, 5s));

  runTask(client_.flow().signOut());
  ASSERT_EQ(client_.state().signIn().stage(), AuthStage::loggedOut);
  ASSERT_TRUE(testing_support::waitUntil([&] { return accountAnswered && !client_.configStore().refreshing(); }, 10s));
  testing_support::spinEventLoop(50ms);

  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::loggedOut);
  EXPECT_FALSE(client_.configStore().config()) << "no configuration back in memory";
  EXPECT_FALSE(client_.configStore().etag());
  EXPECT_FALSE(std::filesystem::exists(cache)) << "the cache file is not written again";
  EXPECT_FALSE(client_.configTimer().running()) << "the refresh timer stays stopped";
  EXPECT_FALSE(client_.record().account()) << "the account is not adopted again";
  EXPECT_FALSE(client_.state().signIn().pendingUser());
}

// "/me" says the address is unverified and the user signs out while the
// client asks "/auth/me" whom to verify: the sign-in screen stays.
TEST_F(AccountEndToEnd, AVerificationAskedForBeforeTheSignOutDoesNotComeBack) {
  registerAndVerify(client_, "unverified@example.cn");
  scenario({{"path", "/api/v1/me"}, {"times", 1}, {"status", 403},
            {"body", {{"error", {{"code", "email_unverified"}, {"message", "x"}}}}}});
  scenario({{"path", "/api/v1/auth/me"}, {"times", 1}, {"delay_ms", 1500},
            {"body", {{"data", {{"user", {{"email", "unverified@example.cn"}, {"email_verified", false}}}}}}}});
  bool refreshEnded = false;
  refreshAccountAside(refreshEnded);
  ASSERT_TRUE(testing_support::waitUntil([&] { return requestsTo("GET", "/api/v1/auth/me") > 0; }, 5s));
  runTask(client_.flow().signOut());
  ASSERT_TRUE(testing_support::waitUntil([&] { return refreshEnded; }, 10s));
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::loggedOut);
  EXPECT_FALSE(client_.state().signIn().pendingUser());
}

// Signed out and in again while the old session's refresh is still out: the
// new session's first refresh is its own and brings its configuration.
TEST_F(AccountEndToEnd, ANewSessionDoesNotWaitForTheOldSessionsRefresh) {
  registerAndVerify(client_, "again@example.cn");
  testing_support::waitUntil([&] { return !client_.configStore().refreshing(); }, 5s);
  scenario({{"path", "/api/v1/client/config"}, {"times", 1}, {"delay_ms", 2000},
            {"body", {{"data", {{"version", "old-session"}}}}}});
  const long configsBefore = requestsTo("GET", "/api/v1/client/config");
  runtime::startDetached(client_.configStore().refreshConfiguration(true), [](std::exception_ptr) {});
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return requestsTo("GET", "/api/v1/client/config") > configsBefore; }, 5s));
  runTask(client_.flow().signOut());
  runTask(client_.flow().signIn("again@example.cn", "password1"));
  ASSERT_EQ(client_.state().signIn().stage(), AuthStage::ready);
  ASSERT_TRUE(testing_support::waitUntil([&] { return !client_.configStore().refreshing(); }, 10s));
  testing_support::spinEventLoop(50ms);
  ASSERT_TRUE(client_.configStore().config()) << "the new session's refresh went out and came back";
  EXPECT_NE(client_.configStore().config()->version, "old-session");
  EXPECT_TRUE(std::filesystem::exists(client_.folder() / "state" / "cfg.bin"));
}

// A start while the control plane fails opens the shell offline, without the
// configuration's periodic refresh or the update check; both start, once, when
// an account refresh gets through again.
TEST_F(AccountEndToEnd, AnOfflineStartStartsThePeriodicWorkWhenTheControlPlaneAnswers) {
  registerAndVerify(client_, "offline@example.cn");
  client_.restart();
  client_.calls.clear();
  scenario({{"path", "/api/v1/me"}, {"times", 1}, {"status", 503},
            {"body", {{"error", {{"code", "unavailable"}, {"message", "维护中"}}}}}});
  client_.bootstrap();
  ASSERT_EQ(client_.state().signIn().stage(), AuthStage::ready);
  ASSERT_TRUE(client_.record().offline());
  EXPECT_FALSE(client_.configTimer().running());
  const auto updateChecks = [&] { return std::count(client_.calls.begin(), client_.calls.end(), "updates.check"); };
  EXPECT_EQ(updateChecks(), 0);

  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick == 0 ? "the first refresh that gets through" : "the next one");
    client_.accountTimer().fire();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !client_.record().offline(); }, 5s));
    testing_support::waitUntil([&] { return !client_.configStore().refreshing(); }, 5s);
    testing_support::spinEventLoop(20ms);
    EXPECT_TRUE(client_.configTimer().running()) << "the configuration's periodic refresh";
    EXPECT_EQ(client_.configTimer().period(), std::chrono::seconds(client_.configStore().refreshPeriod()));
    EXPECT_FALSE(client_.configStore().fromCache()) << "the configuration fetched at once";
    EXPECT_EQ(updateChecks(), 1);
  }
}

TEST_F(AccountEndToEnd, APurchaseRepeatedAfterATokenRefreshDebitsOnce) {
  registerAndVerify(client_, "buyer@example.cn");
  dev("POST", "/__dev/accounts/wallet", {{"email", "buyer@example.cn"}, {"cash_fen", 5000}});
  const Catalogue catalogue = runTask(client_.state().plans().catalogue());
  ASSERT_FALSE(catalogue.plans.empty());
  const CatalogueItem& plan = catalogue.plans.front();
  const std::int64_t balanceBefore = 5000 + 500;

  dev("POST", "/__dev/clock", {{"offset_seconds", 7200}});  // the first attempt meets an expired token
  const std::string key = newIdempotencyKey();
  const json first = runTask(client_.state().plans().purchase(plan.id, key));
  const json repeated = runTask(client_.state().plans().purchase(plan.id, key));
  EXPECT_EQ(first, repeated) << "the server recognises the key";
  EXPECT_EQ(requestsTo("POST", "/api/v1/auth/refresh"), 1);
  const Wallet& wallet = client_.record().account()->wallet;
  EXPECT_EQ(wallet.cash + wallet.bonus, balanceBefore - plan.priceFen) << "debited once";
  EXPECT_EQ(client_.record().account()->entitlement.state, EntitlementState::active);
  EXPECT_TRUE(client_.record().entitlementUsable());
}

TEST_F(AccountEndToEnd, InsufficientBalanceIsTheServersCode) {
  registerAndVerify(client_, "poor@example.cn");
  const Catalogue catalogue = runTask(client_.state().plans().catalogue());
  const auto expensive = std::max_element(catalogue.plans.begin(), catalogue.plans.end(),
                                          [](const auto& a, const auto& b) { return a.priceFen < b.priceFen; });
  ASSERT_NE(expensive, catalogue.plans.end());
  ASSERT_GT(expensive->priceFen, 500);
  EXPECT_EQ(apiFailure(client_.state().plans().purchase(expensive->id, newIdempotencyKey())).code(),
            "insufficient_balance");
}

TEST_F(AccountEndToEnd, ClaimingFreeTimeGivesATrialAndItsNodes) {
  registerAndVerify(client_, "free@example.cn");
  testing_support::waitUntil([&] { return client_.configStore().config().has_value(); }, 2s);
  ASSERT_TRUE(client_.configStore().config()) << "signing in started a configuration refresh";
  EXPECT_TRUE(client_.configStore().config()->nodes.empty()) << "no entitlement, no nodes";
  runTask(client_.record().claimFreeTime());
  const Entitlement& entitlement = client_.record().account()->entitlement;
  EXPECT_EQ(entitlement.state, EntitlementState::active);
  EXPECT_TRUE(entitlement.isTrial);
  EXPECT_FALSE(client_.record().account()->free.canClaim);
  // The forced refresh runs on after the claim returns.
  testing_support::waitUntil([&] { return !client_.configStore().config()->nodes.empty(); }, 2s);
  const auto& nodes = client_.configStore().config()->nodes;
  ASSERT_EQ(nodes.size(), 1u) << "free time brings the free nodes only";
  EXPECT_EQ(nodes[0].id, "hk-01");
  ASSERT_TRUE(client_.configStore().entitlement());
  EXPECT_TRUE(client_.configStore().entitlement()->isTrial);
  EXPECT_FALSE(apiFailure(client_.record().claimFreeTime()).code().empty()) << "once a day";
}

TEST_F(AccountEndToEnd, APaidPlanBringsEveryNodeAndTheRuleSets) {
  registerAndVerify(client_, "paid@example.cn");
  dev("POST", "/__dev/accounts/wallet", {{"email", "paid@example.cn"}, {"cash_fen", 3000}});
  runTask(client_.state().plans().purchase("month", newIdempotencyKey()));
  const std::optional<connection::ClientConfig> config = runTask(client_.configStore().refresh(true));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->nodes.size(), 4u);
  ASSERT_TRUE(config->geositeCn && config->geoipCn);

  connection::RuleSetStore ruleSets(client_.folder() / "rules",
                                    [this](std::string url, std::size_t limit) -> QCoro::Task<std::string> {
                                      co_return co_await client_.api().boundedDownload(std::move(url), limit);
                                    });
  const auto entries = runTask(ruleSets.prepare(*config));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("geosite-cn").sha256, config->geositeCn->sha256);
  EXPECT_EQ(entries.at("geoip-cn").sha256, config->geoipCn->sha256);

  runTask(client_.flow().signOut());
  EXPECT_FALSE(client_.configStore().config()) << "signing out forgets the configuration";
  EXPECT_FALSE(std::filesystem::exists(client_.folder() / "state" / "cfg.bin"));
}

TEST_F(AccountEndToEnd, PasswordChangeKeepsThisDeviceSignedIn) {
  registerAndVerify(client_, "pw@example.cn");
  Installation other(address_, server_.caCertificatePem());
  runTask(other.flow().signIn("pw@example.cn", "password1"));
  EXPECT_EQ(apiFailure(client_.state().devices().changePassword("wrong-one", "new-password")).code(),
            "invalid_credentials");
  runTask(client_.state().devices().changePassword("password1", "new-password"));
  runTask(client_.record().refreshAccount());
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::ready) << "this device stays signed in";
  EXPECT_THROW(runTask(other.record().refreshAccount()), ApiException) << "the other one is signed out";
  runTask(client_.flow().signOut());
  EXPECT_EQ(apiFailure(client_.flow().signIn("pw@example.cn", "password1")).code(), "invalid_credentials");
  runTask(client_.flow().signIn("pw@example.cn", "new-password"));
  EXPECT_EQ(client_.state().signIn().stage(), AuthStage::ready);
}

TEST_F(AccountEndToEnd, ASuspendedAccountIsRefused) {
  registerAndVerify(client_, "bad@example.cn");
  dev("POST", "/__dev/accounts/suspend", {{"email", "bad@example.cn"}, {"suspended", true}});
  EXPECT_EQ(apiFailure(client_.record().refreshAccount()).code(), "account_suspended");
  EXPECT_EQ(client_.calls.back(), "tunnel.failure account_suspended");
}

}  // namespace
}  // namespace orbiq::account

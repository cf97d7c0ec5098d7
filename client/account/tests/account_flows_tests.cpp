// The sign-in flows and the account record against a scripted control plane:
// what is sent, in which order, and where the user ends up.
#include "client/account/account_record.h"
#include "client/account/account_refresh_schedule.h"
#include "client/account/authentication_flow.h"
#include "client/account/brand_host_list.h"
#include "client/account/device_management.h"
#include "client/account/plan_purchase.h"
#include "client/account/proof_of_work.h"
#include "client/account/proof_of_work_solver.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/diagnostics/event_log.h"
#include "client/shell/app_state.h"
#include "client/storage/preferences_store.h"
#include "client/testing/event_log_lines.h"
#include "client/testing/run_task.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace orbiq::account {
namespace {

using testing::CallLog;
using testing::ManualTimer;
using testing::RecordingCollaborators;
using testing::ScriptedControlPlane;
using testing_support::runTask;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

class AccountFlows : public ::testing::Test {
 protected:
  AccountFlows() {
    preferences_ = storage::PreferencesStore::load(folder_.filePath("settings.ini"));
    auto timer = std::make_unique<ManualTimer>();
    timer_ = timer.get();
    state_ = std::make_unique<shell::AppState>(api_, *preferences_, hosts_, std::move(timer));
    state_->setCollaborators(collaborators_.all());
  }

  AuthStage stage() { return state_->signIn().stage(); }
  AuthenticationFlow& flow() { return state_->authentication(); }
  AccountRecord& record() { return state_->record(); }
  // The calls made since the last look.
  CallLog takeCalls() { return std::exchange(calls_, {}); }
  QTemporaryDir folder_;
  CallLog calls_;
  ScriptedControlPlane api_{calls_};
  RecordingCollaborators collaborators_{calls_};
  static constexpr std::string_view brandDomains[] = {"api.orbiq.example"};
  BrandHostList hosts_{brandDomains};
  std::unique_ptr<storage::PreferencesStore> preferences_;
  ManualTimer* timer_ = nullptr;
  std::unique_ptr<shell::AppState> state_;
};

bool proofIsValid(const nlohmann::json& proof, long long difficulty) {
  return findProofOfWork(proof.at("challenge").get<std::string>(), difficulty) == proof.at("nonce");
}

TEST_F(AccountFlows, SignInWithAVerifiedUserEntersTheSignedInState) {
  runTask(flow().signIn("  A@B.cn ", "pass word"));
  EXPECT_EQ(stage(), AuthStage::ready);
  EXPECT_THAT(takeCalls(), ElementsAre("challenge", "login a@b.cn pass word Windows PC", "account", "tunnel.account",
                                       "configuration.refresh", "configuration.periodic", "updates.check"));
  ASSERT_EQ(api_.proofs.size(), 1u);
  EXPECT_TRUE(proofIsValid(api_.proofs[0], api_.difficulty));
  EXPECT_EQ(preferences_->text("email"), "a@b.cn") << "remembered trimmed and in lower case";
  EXPECT_TRUE(timer_->running());
  EXPECT_EQ(timer_->period(), std::chrono::seconds(300));
}

// Signed out of a shell that opened offline, then in again: the sign-in's
// account clears the offline flag, and its work starts once, not twice.
TEST_F(AccountFlows, SigningInAfterAnOfflineStartStartsThePeriodicWorkOnce) {
  record().setOffline(true);
  state_->signIn().setStage(AuthStage::loggedOut);
  runTask(flow().signIn("a@b.cn", "password"));
  EXPECT_FALSE(record().offline());
  EXPECT_THAT(takeCalls(), ElementsAre("challenge", "login a@b.cn password Windows PC", "account", "tunnel.account",
                                       "configuration.refresh", "configuration.periodic", "updates.check"));
}

TEST_F(AccountFlows, SignInWithAnUnverifiedUserAwaitsVerification) {
  api_.grantUser = UserRecord{"1", "new@b.cn", false, false, std::nullopt};
  flow().setRememberEmail(false);
  runTask(flow().signIn("New@b.cn", "secret12"));
  EXPECT_EQ(stage(), AuthStage::needsVerify);
  EXPECT_EQ(state_->signIn().pendingEmail(), "new@b.cn");
  EXPECT_THAT(takeCalls(), ElementsAre("challenge", "login new@b.cn secret12 Windows PC"));
  EXPECT_EQ(preferences_->text("email"), std::nullopt) << "not remembered when the user said no";
  EXPECT_FALSE(timer_->running());
}

TEST_F(AccountFlows, EveryProofHasAFreshChallenge) {
  runTask(flow().forgotPassword(" X@Y.cn"));
  runTask(flow().forgotPassword("x@y.cn"));
  ASSERT_EQ(api_.proofs.size(), 2u);
  EXPECT_NE(api_.proofs[0]["challenge"], api_.proofs[1]["challenge"]);
  EXPECT_THAT(takeCalls(), ElementsAre("challenge", "forgot x@y.cn", "challenge", "forgot x@y.cn"));
}

TEST_F(AccountFlows, AChallengeOutsideTheRangeFailsTheOperation) {
  api_.difficulty = 33;
  EXPECT_THROW(runTask(flow().signIn("a@b.cn", "password")), ProofOfWorkError);
  EXPECT_THAT(takeCalls(), ElementsAre("challenge"));
  EXPECT_EQ(stage(), AuthStage::loading);
}

TEST_F(AccountFlows, AFailedAccountRefreshAfterSignInFailsItWithTheTokensKept) {
  api_.failures.emplace("account", ApiException(500, "internal", "服务暂时不可用（500）"));
  EXPECT_THROW(runTask(flow().signIn("a@b.cn", "password")), ApiException);
  EXPECT_TRUE(api_.session);
  EXPECT_THAT(takeCalls(), ElementsAre("challenge", "login a@b.cn password Windows PC", "account",
                                       "tunnel.failure internal"));
}

TEST_F(AccountFlows, RegistrationLoadsThePublicConfigurationAndLeavesOutAnEmptyInvite) {
  api_.publicConfigDocument.termsVersion = "2026-01";
  runTask(flow().registerAccount(" Reg@B.cn\u3000", " \u3000 ", "password1"));
  EXPECT_EQ(stage(), AuthStage::needsVerify);
  EXPECT_EQ(state_->signIn().pendingEmail(), "reg@b.cn");
  ASSERT_TRUE(api_.lastRegistration);
  EXPECT_EQ(api_.lastRegistration->inviteCode, "");
  EXPECT_EQ(api_.lastRegistration->termsVersion, "2026-01");
  EXPECT_THAT(takeCalls(), ElementsAre("public config", "updates.minimum none", "challenge", "register reg@b.cn"));
}

TEST_F(AccountFlows, RegistrationWithoutVerificationSignsInAtOnce) {
  api_.publicConfigDocument.requireEmailVerify = false;
  runTask(record().loadPublicConfig());
  takeCalls();
  runTask(flow().registerAccount("reg@b.cn", " INV1 ", "password1"));
  EXPECT_EQ(stage(), AuthStage::ready);
  EXPECT_EQ(api_.lastRegistration->inviteCode, "INV1");
  const CallLog calls = takeCalls();
  EXPECT_THAT(std::vector(calls.begin(), calls.begin() + 4),
              ElementsAre("challenge", "register reg@b.cn", "challenge", "login reg@b.cn password1 Windows PC"));
}

TEST_F(AccountFlows, RegistrationGoesOnWhenThePublicConfigurationFails) {
  api_.failures.emplace("public config", ApiException(0, "network", "网络连接失败，请检查网络后重试"));
  runTask(flow().registerAccount("reg@b.cn", "", "password1"));
  EXPECT_EQ(api_.lastRegistration->termsVersion, "");
  EXPECT_EQ(stage(), AuthStage::needsVerify) << "verification is required by default";
  EXPECT_TRUE(testing_support::eventLogHas("public config failed: network"));
}

TEST_F(AccountFlows, VerificationChecksItsInputBeforeAnyRequest) {
  for (const char* code : {"12345", "1234567", ""}) {
    try {
      runTask(flow().verify(code));
      ADD_FAILURE() << code;
    } catch (const InputError& error) {
      EXPECT_STREQ(error.what(), "请输入 6 位验证码");
    }
  }
  try {
    runTask(flow().verify("123456"));
    ADD_FAILURE() << "no pending address";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.code(), "invalid_argument");
    EXPECT_EQ(error.message(), "请重新注册或登录");
  }
  EXPECT_TRUE(takeCalls().empty());

  state_->signIn().setPendingEmail("v@b.cn");
  flow().setDeviceNameSource([] { return std::optional<std::string>(" 书房电脑 "); });
  runTask(flow().verify("654321"));
  EXPECT_EQ(stage(), AuthStage::ready);
  EXPECT_EQ(takeCalls().front(), "verify v@b.cn 654321 书房电脑");
}

TEST_F(AccountFlows, ResendUsesTheSessionElseThePendingAddress) {
  runTask(flow().resendCode());
  EXPECT_TRUE(takeCalls().empty()) << "neither: nothing happens";
  state_->signIn().setPendingEmail("p@b.cn");
  runTask(flow().resendCode());
  EXPECT_THAT(takeCalls(), ElementsAre("challenge", "resend p@b.cn"));
  api_.session = true;
  runTask(flow().resendCode());
  EXPECT_THAT(takeCalls(), ElementsAre("resend signed in"));
}

TEST_F(AccountFlows, TermsVersionComesFromThePublicConfigurationElseTheUser) {
  runTask(flow().acceptTerms());
  EXPECT_TRUE(takeCalls().empty()) << "no version known";
  state_->signIn().setPendingUser(UserRecord{"1", "a@b.cn", true, true, "v-user"});
  runTask(flow().acceptTerms());
  EXPECT_THAT(takeCalls(), ElementsAre("accept terms v-user", "account", "tunnel.account"));
  api_.publicConfigDocument.termsVersion = "v-site";
  runTask(record().loadPublicConfig());
  takeCalls();
  runTask(flow().acceptTerms());
  EXPECT_EQ(takeCalls().front(), "accept terms v-site");
}

TEST_F(AccountFlows, SignOutDisconnectsFirstAndAlwaysEndsSignedOut) {
  runTask(flow().signIn("a@b.cn", "password"));
  ASSERT_TRUE(preferences_->setText("node_sel", "n1") && preferences_->setText("reminded_expiry", "x"));
  collaborators_.connected = true;
  api_.failures.emplace("logout", ApiException(0, "network", "网络连接失败，请检查网络后重试"));
  takeCalls();
  runTask(flow().signOut());
  EXPECT_EQ(stage(), AuthStage::loggedOut);
  EXPECT_THAT(takeCalls(), ElementsAre("tunnel.disconnect", "logout", "clear session", "chat.reset",
                                       "configuration.reset"));
  EXPECT_FALSE(api_.session);
  EXPECT_FALSE(record().account());
  EXPECT_FALSE(state_->signIn().pendingUser());
  EXPECT_FALSE(timer_->running());
  EXPECT_EQ(preferences_->text("node_sel"), std::nullopt);
  EXPECT_EQ(preferences_->text("reminded_expiry"), std::nullopt);
  EXPECT_EQ(preferences_->text("email"), "a@b.cn") << "the remembered address survives";
}

TEST_F(AccountFlows, ALostSessionSignsOutOnceAndOnlyWhenSignedIn) {
  state_->signIn().setStage(AuthStage::loggedOut);
  const std::size_t linesBefore = diagnostics::EventLog::instance().lines().size();
  runTask(flow().sessionLost());
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(diagnostics::EventLog::instance().lines().size(), linesBefore) << "nothing logged";

  runTask(flow().signIn("a@b.cn", "password"));
  collaborators_.connected = true;
  takeCalls();
  runTask(flow().sessionLost());
  EXPECT_EQ(stage(), AuthStage::loggedOut);
  EXPECT_THAT(takeCalls(), ElementsAre("tunnel.disconnect", "chat.reset", "configuration.reset"));
  EXPECT_TRUE(testing_support::eventLogHas("session lost"));
}

TEST_F(AccountFlows, AccountRefreshKeepsTheDocumentAndReportsToTheTunnel) {
  record().setOffline(true);
  api_.accountDocument.user = UserRecord{"9", "d@b.cn", true, false, std::nullopt};
  runTask(record().refreshAccount());
  EXPECT_FALSE(record().offline());
  EXPECT_EQ(state_->signIn().pendingUser()->shortNumber, "9");
  EXPECT_THAT(takeCalls(), ElementsAre("account", "tunnel.account"));

  api_.failures.emplace("account", ApiException(502, "bad_gateway", "x"));
  EXPECT_THROW(runTask(record().refreshAccount()), ApiException);
  EXPECT_TRUE(record().account()) << "the last document stays";
  EXPECT_THAT(takeCalls(), ElementsAre("account", "tunnel.failure bad_gateway"));
}

TEST_F(AccountFlows, AnUnverifiedAnswerMovesToVerificationAtAnyTime) {
  runTask(flow().signIn("a@b.cn", "password"));
  api_.failures.emplace("account", ApiException(403, "email_unverified", "请先验证邮箱"));
  api_.currentUserRecord = UserRecord{"1", "late@b.cn", false, false, std::nullopt};
  takeCalls();
  EXPECT_THROW(runTask(record().refreshAccount()), ApiException);
  EXPECT_EQ(stage(), AuthStage::needsVerify);
  EXPECT_EQ(state_->signIn().pendingEmail(), "late@b.cn");
  EXPECT_THAT(takeCalls(), ElementsAre("account", "tunnel.failure email_unverified", "current user"));
}

TEST_F(AccountFlows, ThePeriodicRefreshSkipsWhileConnected) {
  runTask(flow().signIn("a@b.cn", "password"));
  takeCalls();
  collaborators_.connected = true;
  timer_->fire();
  testing_support::spinEventLoop(std::chrono::milliseconds(10));
  EXPECT_TRUE(takeCalls().empty());
  collaborators_.connected = false;
  api_.failures.emplace("account", ApiException(0, "network", "x"));
  timer_->fire();
  testing_support::spinEventLoop(std::chrono::milliseconds(10));
  EXPECT_THAT(takeCalls(), ElementsAre("account", "tunnel.failure network")) << "its failure is ignored";
}

TEST_F(AccountFlows, ClaimAndPurchaseRefreshTheAccountAndForceTheConfiguration) {
  runTask(record().claimFreeTime());
  EXPECT_THAT(takeCalls(), ElementsAre("claim", "account", "tunnel.account", "configuration.refresh forced"));
  runTask(state_->plans().purchase("a/b", "key-1"));
  EXPECT_THAT(takeCalls(), ElementsAre("purchase a/b", "account", "tunnel.account", "configuration.refresh forced"));
  runTask(record().claimFreeTime());
  ASSERT_EQ(api_.idempotencyKeys.size(), 3u);
  EXPECT_EQ(api_.idempotencyKeys[1], "key-1");
  EXPECT_NE(api_.idempotencyKeys[0], api_.idempotencyKeys[2]) << "a fresh key for every claim";
  EXPECT_EQ(api_.idempotencyKeys[0].size(), 32u);
}

TEST_F(AccountFlows, PublicConfigurationFeedsTheUpdaterAndTheSavedCapabilities) {
  api_.publicConfigDocument.minVersion = "2.1.0";
  api_.publicConfigDocument.capabilities = {true, false};
  runTask(record().loadPublicConfig());
  EXPECT_THAT(takeCalls(), ElementsAre("public config", "updates.minimum 2.1.0"));
  EXPECT_EQ(preferences_->json("capabilities"), (nlohmann::json{{"purchase_ui", true}, {"topup_link", false}}));
  api_.failures.emplace("public config", ApiException(503, "internal", "x"));
  runTask(record().loadPublicConfig());
  EXPECT_EQ(record().publicConfig()->minVersion, "2.1.0") << "the previous one stays";
  EXPECT_EQ(record().topUpLink(), "https://api.orbiq.example/app/recharge");
}

TEST_F(AccountFlows, AShortNewPasswordIsRefusedWithoutARequest) {
  EXPECT_THROW(runTask(state_->devices().changePassword("", "1234567")), InputError);
  EXPECT_TRUE(takeCalls().empty());
  runTask(state_->devices().changePassword("", "12345678"));
  EXPECT_THAT(takeCalls(), ElementsAre("change password  12345678"));
}

TEST_F(AccountFlows, TheUsableTestUsesTheServerClock) {
  collaborators_.serverTime = std::chrono::system_clock::now() + std::chrono::minutes(2);
  api_.accountDocument.entitlement.state = EntitlementState::active;
  api_.accountDocument.entitlement.expiresAt = collaborators_.serverTime - std::chrono::minutes(1);
  runTask(record().refreshAccount());
  EXPECT_FALSE(state_->entitlementUsable()) << "expired by the server's clock, not yet by the local one";
  EXPECT_EQ(state_->entitlementStatusText(), QStringLiteral("已到期"));
}

}  // namespace
}  // namespace orbiq::account

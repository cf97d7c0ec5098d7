// The screens' rules through their view models, without a window, against a
// scripted control plane.
#include "client/account/account_record.h"
#include "client/account/brand_host_list.h"
#include "client/account/sign_in_state.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/home_gate_model.h"
#include "client/shell/screens/main_shell_model.h"
#include "client/shell/screens/registration_screen_model.h"
#include "client/shell/screens/sign_in_screen_model.h"
#include "client/shell/screens/toast_model.h"
#include "client/shell/screens/verification_screen_model.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace orbiq::shell {
namespace {

using account::AuthStage;
using testing_support::waitUntil;
using namespace std::chrono_literals;

class ScreenModels : public ::testing::Test {
 protected:
  ScreenModels() { state_.setCollaborators({}); }

  bool called(const std::string& prefix) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  }
  void publicConfig(const nlohmann::json& document) {
    api_.publicConfigDocument = account::parsePublicConfig(document);
    testing_support::runTask(state_.record().loadPublicConfig());
  }

  QTemporaryDir folder_;
  account::testing::CallLog calls_;
  account::testing::ScriptedControlPlane api_{calls_};
  static constexpr std::string_view domains_[] = {"api.orbiq.example"};
  account::BrandHostList hosts_{domains_};
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(folder_.filePath("settings.ini"));
  AppState state_{api_, *preferences_, hosts_, std::make_unique<account::testing::ManualTimer>()};
};

TEST_F(ScreenModels, HomeGateFollowsTheStageAndLeavesRegistrationWithIt) {
  HomeGateModel gate;
  gate.setAppState(&state_);
  EXPECT_EQ(gate.page(), HomeGateModel::Loading);
  state_.signIn().setStage(AuthStage::loggedOut);
  EXPECT_EQ(gate.page(), HomeGateModel::SignIn);
  gate.showRegistration();
  EXPECT_EQ(gate.page(), HomeGateModel::Registration);
  state_.signIn().setStage(AuthStage::needsVerify);
  EXPECT_EQ(gate.page(), HomeGateModel::Verification);
  state_.signIn().setStage(AuthStage::loggedOut);
  EXPECT_EQ(gate.page(), HomeGateModel::SignIn) << "back on sign-in whenever the stage left signed out";
  state_.signIn().setStage(AuthStage::ready);
  EXPECT_EQ(gate.page(), HomeGateModel::Shell);
}

TEST_F(ScreenModels, SignInChecksTheFieldsBeforeAnyRequest) {
  SignInScreenModel model;
  model.setAppState(&state_);
  EXPECT_FALSE(model.signIn(QStringLiteral("a@b.c"), QString()));
  EXPECT_EQ(model.emailError(), QStringLiteral("请输入有效的邮箱"));
  EXPECT_EQ(model.passwordError(), QStringLiteral("请输入密码"));
  EXPECT_FALSE(called("challenge"));

  // Remembering off: the stored address goes on signing in.
  ASSERT_TRUE(preferences_->setText("email", "old@b.cn"));
  model.setRememberEmail(false);
  bool signedIn = false;
  QObject::connect(&model, &SignInScreenModel::signedIn, [&] { signedIn = true; });
  EXPECT_TRUE(model.signIn(QStringLiteral(" A@B.cn "), QStringLiteral("1234567")));
  EXPECT_TRUE(model.signInAction()->busy());
  ASSERT_TRUE(waitUntil([&] { return !model.signInAction()->busy(); }, 5s));
  EXPECT_TRUE(signedIn);
  EXPECT_EQ(state_.signIn().stage(), AuthStage::ready);
  EXPECT_FALSE(preferences_->text("email"));
}

TEST_F(ScreenModels, SignInFailureShowsTheUserMessageAndForgotPasswordNeedsTheMailService) {
  SignInScreenModel model;
  model.setAppState(&state_);
  EXPECT_FALSE(model.forgotPasswordOffered());
  publicConfig({{"email_enabled", true}});
  EXPECT_TRUE(model.forgotPasswordOffered());

  api_.failures.emplace("login", account::ApiException(400, "invalid_credentials", "邮箱或密码错误"));
  model.signIn(QStringLiteral("a@b.cn"), QStringLiteral("wrong"));
  ASSERT_TRUE(waitUntil([&] { return !model.signInAction()->busy(); }, 5s));
  EXPECT_FALSE(model.signInAction()->errorText().isEmpty());

  // An address that fails the check is dropped without a request.
  EXPECT_FALSE(model.requestPasswordReset(QStringLiteral("not-an-address")));
  EXPECT_FALSE(called("forgot"));
  std::vector<std::pair<QString, bool>> notices;
  QObject::connect(&model, &SignInScreenModel::notice,
                   [&](const QString& text, bool isError) { notices.emplace_back(text, isError); });
  EXPECT_TRUE(model.requestPasswordReset(QStringLiteral("  a@b.cn ")));
  ASSERT_TRUE(waitUntil([&] { return !model.forgotAction()->busy(); }, 5s));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.back(), std::make_pair(QStringLiteral("如果该邮箱已注册，重置邮件将很快送达"), false));

  // A failure is a notice of the error kind, whatever its length.
  api_.failures.emplace("forgot", account::ApiException(0, "network", "x"));
  EXPECT_TRUE(model.requestPasswordReset(QStringLiteral("a@b.cn")));
  ASSERT_TRUE(waitUntil([&] { return !model.forgotAction()->busy(); }, 5s));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices.back(),
            std::make_pair(failureText(std::make_exception_ptr(account::ApiException(0, "network", "x"))), true));
}

TEST_F(ScreenModels, RegistrationNeedsTheTermsAndPlacesAnInviteCodeErrorUnderItsField) {
  RegistrationScreenModel model;
  model.setAppState(&state_);
  EXPECT_EQ(model.title(), QStringLiteral("注册新账号"));
  EXPECT_EQ(model.termsLink(), QStringLiteral("https://api.orbiq.example/terms"));
  EXPECT_EQ(model.privacyLink(), QStringLiteral("https://api.orbiq.example/privacy"));

  EXPECT_FALSE(model.submit(QStringLiteral("a@b.cn"), QStringLiteral("1234567"), QStringLiteral("1234567"), {}, true));
  EXPECT_EQ(model.passwordError(), QStringLiteral("密码至少 8 位"));
  EXPECT_FALSE(model.submit(QStringLiteral("a@b.cn"), QStringLiteral("12345678"), QStringLiteral("12345679"), {}, true));
  EXPECT_EQ(model.confirmationError(), QStringLiteral("两次输入的密码不一致"));
  EXPECT_FALSE(model.submit(QStringLiteral("a@b.cn"), QStringLiteral("12345678"), QStringLiteral("12345678"), {}, false));
  EXPECT_EQ(model.registerAction()->errorText(), QStringLiteral("请先阅读并同意服务条款与隐私政策"));
  EXPECT_FALSE(called("register"));

  api_.failures.emplace("register", account::ApiException(400, "invalid_argument", "参数错误", std::nullopt,
                                                          {{"invite_code", "邀请码无效"}}));
  EXPECT_TRUE(model.submit(QStringLiteral("a@b.cn"), QStringLiteral("12345678"), QStringLiteral("12345678"),
                           QStringLiteral("BAD"), true));
  ASSERT_TRUE(waitUntil([&] { return !model.registerAction()->busy(); }, 10s));
  EXPECT_EQ(model.inviteCodeError(), QStringLiteral("邀请码无效"));
  EXPECT_TRUE(model.registerAction()->errorText().isEmpty()) << "no other message";
}

TEST_F(ScreenModels, VerificationCodeAndResendCountdown) {
  // Typed or pasted: the digits are kept before the length is cut.
  const std::pair<QString, QString> codes[] = {
      {QStringLiteral("12a3 4-5678"), QStringLiteral("123456")},
      {QStringLiteral("abc"), QString()},
      {QStringLiteral("123 456"), QStringLiteral("123456")},
      {QStringLiteral("验证码 123456"), QStringLiteral("123456")},
      {QStringLiteral("您的验证码是：654321，10 分钟内有效"), QStringLiteral("654321")},
      {QStringLiteral("１２３"), QString()},  // full-width digits are not the code's digits
  };
  for (const auto& [typed, kept] : codes) {
    EXPECT_EQ(VerificationScreenModel::filterCode(typed), kept) << typed.toStdString();
  }

  VerificationScreenModel model;
  model.setAppState(&state_);
  state_.signIn().setPendingEmail("a@b.cn");
  EXPECT_EQ(model.sentText(), QStringLiteral("验证码已发送至 a@b.cn，请查收邮件（含垃圾邮件箱）。"));
  EXPECT_EQ(model.resendLabel(), QStringLiteral("重新发送验证码")) << "no countdown before the first resend";
  std::pair<QString, bool> message;
  QObject::connect(&model, &VerificationScreenModel::notice,
                   [&](const QString& text, bool isError) { message = {text, isError}; });
  EXPECT_TRUE(model.resend());
  ASSERT_TRUE(waitUntil([&] { return !model.resendAction()->busy(); }, 5s));
  EXPECT_EQ(message, std::make_pair(QStringLiteral("验证码已重新发送"), false));
  EXPECT_EQ(model.countdown(), 60);
  EXPECT_EQ(model.resendLabel(), QStringLiteral("重新发送（60 s）"));
  EXPECT_FALSE(model.resend()) << "not pressable while counting";
  for (int second = 0; second < 59; ++second) model.tick();
  EXPECT_EQ(model.resendLabel(), QStringLiteral("重新发送（1 s）"));
  model.tick();
  model.tick();  // stops at 0
  EXPECT_EQ(model.countdown(), 0);
  EXPECT_TRUE(model.resendAvailable());

  model.back();
  EXPECT_EQ(state_.signIn().stage(), AuthStage::loggedOut);
  EXPECT_FALSE(state_.signIn().pendingEmail());
}

TEST_F(ScreenModels, MainShellTabsFollowThePurchaseCapability) {
  MainShellModel model;
  model.setAppState(&state_);
  publicConfig({{"capabilities", {{"purchase_ui", true}}}, {"site", {{"name", ""}}}});
  ASSERT_EQ(model.tabs().size(), 4);
  EXPECT_EQ(model.siteName(), QStringLiteral("Orbiq"));
  model.selectTab(MainShellModel::Plans);
  EXPECT_EQ(model.currentTab(), MainShellModel::Plans);
  publicConfig({{"capabilities", {{"purchase_ui", false}}}, {"site", {{"name", "星河"}}}});
  ASSERT_EQ(model.tabs().size(), 3);
  EXPECT_EQ(model.currentTab(), MainShellModel::Home) << "plans hidden while selected shows home";
  EXPECT_EQ(model.siteName(), QStringLiteral("星河"));
  EXPECT_EQ(model.versionLineText(), QStringLiteral("v2.0.0"));
  EXPECT_TRUE(model.supportBadge().isEmpty());
  model.setUnreadCount(120);
  EXPECT_EQ(model.supportBadge(), QStringLiteral("99+"));
}

TEST_F(ScreenModels, TermsUpdateIsAskedOnceAndAgainAfterAFailedAcceptance) {
  MainShellModel model;
  model.setAppState(&state_);
  EXPECT_FALSE(model.termsUpdateDue());
  state_.signIn().setPendingUser(account::UserRecord{"1", "a@b.cn", true, true, std::nullopt});
  EXPECT_TRUE(model.termsUpdateDue());
  publicConfig({{"terms_version", "2026-02"}});
  api_.failures.emplace("accept terms", account::ApiException(0, "network", "x"));
  std::vector<std::pair<QString, bool>> notices;
  QObject::connect(&model, &MainShellModel::notice,
                   [&](const QString& text, bool isError) { notices.emplace_back(text, isError); });
  model.acceptTerms();
  ASSERT_TRUE(waitUntil([&] { return !model.acceptTermsAction()->busy(); }, 5s));
  EXPECT_TRUE(model.termsUpdateDue()) << "asked again on the next look";
  ASSERT_EQ(notices.size(), 1u) << "a failed acceptance says why";
  EXPECT_EQ(notices.back(),
            std::make_pair(failureText(std::make_exception_ptr(account::ApiException(0, "network", "x"))), true));

  api_.failures.clear();
  api_.accountDocument.user = account::UserRecord{"1", "a@b.cn", true, false, std::nullopt};
  model.acceptTerms();
  ASSERT_TRUE(waitUntil([&] { return !model.acceptTermsAction()->busy(); }, 5s));
  EXPECT_FALSE(model.termsUpdateDue());
  EXPECT_EQ(notices.size(), 1u) << "an accepted update says nothing";
}

TEST_F(ScreenModels, ToastTakesItsKindFromTheNoticeNotFromTheTextsLength) {
  ToastModel toast;
  int shown = 0;
  QObject::connect(&toast, &ToastModel::shown, [&] { ++shown; });
  struct Case {
    QString message;
    bool isError;
    int durationMs;
  };
  const Case cases[] = {
      {QStringLiteral("网络错误"), true, 4000},  // a short error keeps the error form
      {QStringLiteral("如果该邮箱已注册，重置邮件将很快送达"), false, 2000},  // a long success does not
      {QStringLiteral("已复制"), false, 2000},
  };
  for (const Case& shownCase : cases) {
    toast.show(shownCase.message, shownCase.isError);
    EXPECT_EQ(toast.message(), shownCase.message);
    EXPECT_EQ(toast.isError(), shownCase.isError) << shownCase.message.toStdString();
    EXPECT_EQ(toast.durationMs(), shownCase.durationMs) << shownCase.message.toStdString();
  }
  EXPECT_EQ(shown, 3) << "each notice replaces the one before";
}

}  // namespace
}  // namespace orbiq::shell

// The password change behind the settings page's dialog, against a scripted
// control plane.
#include "client/shell/screens/password_dialog_model.h"
#include "client/shell/tests/settings_page_fixture.h"

namespace orbiq::shell::testing {
namespace {

class PasswordDialog : public SettingsPage {
 protected:
  PasswordDialog() {
    dialog_.setAppState(&state_);
    QObject::connect(&dialog_, &PasswordDialogModel::notice, [this](const QString& text, bool isError) {
      notices_.push_back(text);
      errors_.push_back(isError);
    });
  }

  void finish() { ASSERT_TRUE(waitUntil([this] { return !dialog_.changeAction()->busy(); }, 5s)); }

  PasswordDialogModel dialog_;
  std::vector<QString> notices_;
  std::vector<bool> errors_;  // beside each notice: of the error kind
};

TEST_F(PasswordDialog, AShortNewPasswordIsRefusedWithoutARequest) {
  EXPECT_FALSE(dialog_.submit(QStringLiteral("old-secret"), QStringLiteral("1234567")));
  EXPECT_FALSE(dialog_.submit(QStringLiteral("old-secret"), QStringLiteral("密码密码密码密")));
  EXPECT_EQ(notices_, (std::vector<QString>(2, QStringLiteral("新密码至少 8 位"))));
  EXPECT_EQ(errors_, (std::vector<bool>{true, true}));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(PasswordDialog, BothTextsGoAsTypedAndSuccessSaysOtherDevicesSignIn) {
  // The current password is the server's to check, even when empty; spaces stay.
  EXPECT_TRUE(dialog_.submit(QString(), QStringLiteral(" 新密码 12345 ")));
  finish();
  EXPECT_EQ(calls_, (account::testing::CallLog{"change password   新密码 12345 "}));
  EXPECT_EQ(notices_, (std::vector<QString>{QStringLiteral("密码已修改，其他设备需要重新登录")}));
  EXPECT_EQ(errors_, (std::vector<bool>{false}));
}

TEST_F(PasswordDialog, ARejectedChangeShowsTheServersMessage) {
  controlPlane_.failures.emplace("change password", account::ApiException(400, "invalid_password", "当前密码不正确"));
  EXPECT_TRUE(dialog_.submit(QStringLiteral("wrong"), QStringLiteral("12345678")));
  finish();
  EXPECT_EQ(notices_, (std::vector<QString>{QStringLiteral("当前密码不正确")}));
  EXPECT_EQ(errors_, (std::vector<bool>{true}));
  EXPECT_TRUE(dialog_.changeAction()->errorText().isEmpty()) << "the dialog has closed: a toast shows it";
}

}  // namespace
}  // namespace orbiq::shell::testing

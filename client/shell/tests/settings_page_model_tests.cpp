// The settings page without a window; the window's exit on the offscreen platform.
#include "client/shell/tests/settings_page_fixture.h"

#include "client/shell/window_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>

namespace orbiq::shell::testing {
namespace {

TEST_F(SettingsPage, SwitchesShowTheirDefaultsAndStoreEachToggle) {
  EXPECT_TRUE(model_.killSwitch());
  EXPECT_FALSE(model_.blockLan());
  EXPECT_TRUE(model_.rememberEmail());
  EXPECT_EQ(model_.versionSubtitle(), QStringLiteral("当前版本 v2.0.0"));

  // Rule mode, disconnected: stored, and the reload it asks for touches no helper.
  EXPECT_EQ(model_.killSwitchSubtitle(), QStringLiteral("仅在全局模式下生效"));
  model_.setKillSwitch(false);
  model_.setBlockLan(true);
  settle();
  EXPECT_EQ(preferences_->json("kill_switch"), json(false));
  EXPECT_EQ(preferences_->json("block_lan"), json(true));
  EXPECT_FALSE(model_.killSwitch());
  EXPECT_TRUE(model_.blockLan());
  EXPECT_TRUE(helper_.calls.empty());
  EXPECT_EQ(tunnel_.state(), TunnelState::disconnected);

  setting("mode", "global");
  EXPECT_EQ(model_.killSwitchSubtitle(), QStringLiteral("连接意外中断时阻止流量绕过节点；本品牌网站始终可访问"));
}

TEST_F(SettingsPage, TogglesWhileConnectedRebuildTheTunnelWithTheNewValues) {
  connectInGlobalMode();
  ASSERT_EQ(helper_.starts.size(), 1u);
  EXPECT_TRUE(helper_.starts.back().killSwitch);
  model_.setBlockLan(true);
  model_.setKillSwitch(false);
  settle();
  ASSERT_GE(helper_.starts.size(), 2u);
  EXPECT_TRUE(helper_.starts.back().blockLan);
  EXPECT_FALSE(helper_.starts.back().killSwitch);
  EXPECT_EQ(tunnel_.state(), TunnelState::connected);
}

TEST_F(SettingsPage, RememberEmailOffForgetsTheStoredAddress) {
  setting("email", "a@b.cn");
  model_.setRememberEmail(false);
  EXPECT_FALSE(model_.rememberEmail());
  EXPECT_EQ(preferences_->json("remember_email"), json(false));
  EXPECT_FALSE(preferences_->text("email"));
  model_.setRememberEmail(true);
  EXPECT_TRUE(model_.rememberEmail());
  EXPECT_FALSE(preferences_->text("email")) << "turning it back on brings nothing back";
}

TEST_F(SettingsPage, RestoreReportsTheHelpersLogOrThatNothingWasLeft) {
  Notices notices(model_);
  connectInGlobalMode();
  helper_.restoreLog = "removed 2 filters\nstopped engine";
  model_.restoreNetwork();
  settle();
  EXPECT_EQ(notices.reports, (std::vector<QString>{QStringLiteral("removed 2 filters\nstopped engine")}));
  EXPECT_EQ(tunnel_.state(), TunnelState::disconnected);

  helper_.restoreLog = " \n";
  model_.restoreNetwork();
  settle();
  EXPECT_EQ(notices.reports.back(), QStringLiteral("未发现残留规则"));
  EXPECT_TRUE(notices.shown.empty());
}

TEST_F(SettingsPage, FailedRestoreShowsTheErrorAndNoReport) {
  Notices notices(model_);
  helper_.failures["restore-network"] = std::make_exception_ptr(connection::TunnelException("helper_unavailable"));
  model_.restoreNetwork();
  settle();
  EXPECT_TRUE(notices.reports.empty());
  ASSERT_EQ(notices.shown.size(), 1u);
  EXPECT_TRUE(notices.shown[0].contains(QStringLiteral("helper_unavailable"))) << notices.shown[0].toStdString();
  EXPECT_EQ(notices.errors, (std::vector<bool>{true}));
  EXPECT_TRUE(model_.restoreAction()->errorText().isEmpty()) << "shown as a toast, not under the entry";
  EXPECT_FALSE(model_.restoreAction()->busy());
}

TEST_F(SettingsPage, DiagnosticsGoToTheClipboardWithTheNotice) {
  Notices notices(model_);
  diagnostics::EventLog::instance().add("ui", "settings diagnostics marker");
  model_.copyDiagnostics();
  EXPECT_EQ(notices.shown, (std::vector<QString>{QStringLiteral("诊断日志已复制")}));
  EXPECT_EQ(notices.errors, (std::vector<bool>{false}));
  EXPECT_TRUE(clipboard_.startsWith(QStringLiteral("v2.0.0 windows\nstate=disconnected failure=null\nskew=0s\n")))
      << clipboard_.toStdString();
  EXPECT_TRUE(clipboard_.endsWith(QStringLiteral("[ui] settings diagnostics marker"))) << "newest line last";

  helper_.failures["start"] = std::make_exception_ptr(connection::TunnelException("engine_failed", "tun0 missing"));
  setting("mode", "global");
  runTask(tunnel_.connect());
  ASSERT_EQ(tunnel_.state(), TunnelState::failed);
  EXPECT_TRUE(model_.diagnosticsText().contains(QStringLiteral("\nstate=failed failure=engineFailed\n")));
}

TEST_F(SettingsPage, TheSystemClipboardIsUsedWithoutASinkOfItsOwn) {
  SettingsPageModel model;
  model.setServices(&services_);
  model.copyDiagnostics();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("v2.0.0 windows\n")));
}

TEST_F(SettingsPage, UpdateCheckOpensTheDialogOrTellsWhatItFound) {
  Notices notices(model_);
  model_.checkForUpdates();
  ASSERT_TRUE(waitUntil([&] { return !model_.updateAction()->busy(); }, 10s));
  EXPECT_EQ(notices.releases, 1) << "a verified release opens the update dialog";
  ASSERT_NE(services_.updates()->release(), std::nullopt);
  EXPECT_TRUE(notices.shown.empty()) << "the dialog tells of the release, no toast";

  stand_.release({{"manifest", "none"}});
  model_.checkForUpdates();
  ASSERT_TRUE(waitUntil([&] { return !model_.updateAction()->busy(); }, 10s));
  EXPECT_EQ(notices.shown, (std::vector<QString>{QStringLiteral("已是最新版本")}));

  stand_.dev("POST", "/__dev/scenarios",
             {{"path", "/api/v1/client/releases/latest"},
              {"times", 1},
              {"status", 503},
              {"body", {{"error", {{"code", "unavailable"}, {"message", "维护中"}}}}}});
  model_.checkForUpdates();
  ASSERT_TRUE(waitUntil([&] { return !model_.updateAction()->busy(); }, 10s));
  EXPECT_EQ(notices.shown.back(), QStringLiteral("维护中"));
  EXPECT_EQ(notices.errors, (std::vector<bool>{false, true})) << "only the failure is an error";
  EXPECT_EQ(notices.releases, 1);
}

class QuitFromSettings : public SettingsPage {
 protected:
  QuitFromSettings() {
    window_ = new QWindow;
    window_->show();
    controller_ = std::make_unique<WindowController>(
        *window_, WindowController::Parts{nullptr, std::filesystem::path(home_.path().toStdString()), &tunnel_, {}});
    services_.setWindowController(controller_.get());
    QObject::connect(window_, &QObject::destroyed, [this] { stateWhenWindowWent_ = tunnel_.state(); });
  }
  ~QuitFromSettings() override { delete window_.data(); }

  QPointer<QWindow> window_;
  std::unique_ptr<WindowController> controller_;
  std::optional<TunnelState> stateWhenWindowWent_;
};

TEST_F(QuitFromSettings, WhileConnectedDisconnectsBeforeTheWindowGoes) {
  connectInGlobalMode();
  model_.quit();
  EXPECT_TRUE(model_.quitting());
  ASSERT_TRUE(waitUntil([&] { return window_.isNull(); }, 5s));
  EXPECT_EQ(stateWhenWindowWent_, TunnelState::disconnected);
  EXPECT_EQ(helper_.count("stop"), 1);
}

// A failed start under the kill switch leaves the helper's filters up: they go before the window does.
TEST_F(QuitFromSettings, WhileFailedStopsTheHelperBeforeTheWindowGoes) {
  helper_.failures["start"] = std::make_exception_ptr(connection::TunnelException("engine_failed"));
  setting("mode", "global");
  runTask(tunnel_.connect());
  ASSERT_EQ(tunnel_.state(), TunnelState::failed);
  model_.quit();
  ASSERT_TRUE(waitUntil([&] { return window_.isNull(); }, 5s));
  EXPECT_EQ(stateWhenWindowWent_, TunnelState::disconnected);
  EXPECT_EQ(helper_.count("stop"), 1);
}

}  // namespace
}  // namespace orbiq::shell::testing

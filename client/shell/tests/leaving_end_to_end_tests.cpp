// Signing out and quitting with the real helper when the engine has died
// under the kill switch: the helper holds its block filters ("failed", fail
// closed), and whoever leaves must take them down, or the machine stays cut
// off after the client has gone. Root only (network namespaces, nftables).
#include "client/account/account_record.h"
#include "client/account/authentication_flow.h"
#include "client/account/sign_in_state.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/tests/tunnel_end_to_end_fixture.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/settings_page_model.h"
#include "client/shell/window_controller.h"
#include "client/storage/preferences_store.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>

#include <signal.h>

#include <functional>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using connection::TunnelState;
using testing_support::runTask;
using testing_support::waitUntil;

class LeavingAFailedTunnel : public connection::testing::TunnelEndToEnd {
 protected:
  void SetUp() override {
    TunnelEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    state_ = std::make_unique<AppState>(account_->controlPlane(), *preferences_, account_->hosts(),
                                        std::make_unique<account::testing::ManualTimer>());
    state_->setCollaborators({&stack_->controller(), &stack_->configs(), nullptr, nullptr});
    state_->signIn().setStage(account::AuthStage::ready);
  }

  void TearDown() override {
    state_.reset();
    TunnelEndToEnd::TearDown();
  }

  // Global mode with the kill switch, connected, then the engine killed: the
  // helper reports "failed" with its filters still up, and the controller follows.
  void crashTheEngine() {
    stack_->globalWithKillSwitch();
    ASSERT_EQ(stack_->connect(), "");
    const std::vector<pid_t> engines = stack_->engines();
    ASSERT_EQ(engines.size(), 1u);
    ASSERT_EQ(::kill(engines.front(), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([this] { return stack_->controller().state() == TunnelState::failed; }, 15s))
        << stack_->helperLog();
    stack_->settle();
    const nlohmann::json status = helperStatus();
    ASSERT_EQ(status.value("state", ""), "failed") << status.dump();
    ASSERT_TRUE(status.value("kill_switch", false)) << status.dump();
    ASSERT_EQ(probeBlocked(), "refused") << "cut off while the kill switch holds";
  }

  void expectHelperDisarmed() {
    const nlohmann::json status = helperStatus();
    EXPECT_EQ(status.value("state", ""), "disconnected") << status.dump();
    EXPECT_FALSE(status.value("kill_switch", true)) << status.dump();
    EXPECT_EQ(network_.clientTables().find("tun-ks"), std::string::npos) << network_.clientTables();
    EXPECT_EQ(probeBlocked(), "ok");
    EXPECT_TRUE(stack_->engines().empty());
  }

  QTemporaryDir home_;
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(home_.filePath("settings.ini"));
  std::unique_ptr<AppState> state_;
};

TEST_F(LeavingAFailedTunnel, SigningOutDisarmsTheHelper) {
  crashTheEngine();
  runTask(state_->authentication().signOut());
  EXPECT_EQ(state_->signIn().stage(), account::AuthStage::loggedOut);
  EXPECT_EQ(stack_->controller().state(), TunnelState::disconnected);
  expectHelperDisarmed();
}

TEST_F(LeavingAFailedTunnel, ALostSessionDisarmsTheHelper) {
  crashTheEngine();
  runTask(state_->authentication().sessionLost());
  EXPECT_EQ(state_->signIn().stage(), account::AuthStage::loggedOut);
  expectHelperDisarmed();
}

// Both ways out: the tray's "退出" and the settings page's.
TEST_F(LeavingAFailedTunnel, QuittingDisarmsTheHelper) {
  struct Case {
    const char* name;
    std::function<void(WindowController&, SettingsPageModel&)> quit;
  };
  const std::vector<Case> cases{
      {"the tray", [](WindowController& window, SettingsPageModel&) { window.exitApplication(); }},
      {"the settings page", [](WindowController&, SettingsPageModel& settings) { settings.quit(); }},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    crashTheEngine();
    QPointer<QWindow> window = new QWindow;
    window->show();
    WindowController controller(
        *window, WindowController::Parts{nullptr, std::filesystem::path(home_.path().toStdString()),
                                         &stack_->controller(), {}});
    ScreenServices services(
        ScreenServices::Parts{state_.get(), &stack_->controller(), &stack_->configs(), preferences_.get()});
    services.setWindowController(&controller);
    SettingsPageModel settings;
    settings.setServices(&services);
    testCase.quit(controller, settings);
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }, 20s)) << "the window is still there";
    expectHelperDisarmed();
  }
}

}  // namespace
}  // namespace orbiq::shell

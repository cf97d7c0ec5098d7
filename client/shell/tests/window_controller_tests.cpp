// What closing the window and quitting do, with a tray in memory, on the
// offscreen platform.
#include "client/account/account_collaborators.h"
#include "client/account/api_exception.h"
#include "client/shell/window_controller.h"
#include "client/testing/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

namespace orbiq::shell {
namespace {

using Calls = std::vector<std::string>;

class RecordingTray : public TrayIcon {
 public:
  RecordingTray(Calls& calls, bool works) : calls_(calls), works_(works) {}
  void setUp(const QString& iconFile, const QString& tooltip, Actions actions) override {
    if (!works_) throw std::runtime_error("no system tray on this desktop");
    calls_.push_back("tray " + tooltip.toStdString() + " " +
                     std::to_string(std::filesystem::file_size(iconFile.toStdString()) > 0));
    actions_ = std::move(actions);
  }
  void remove() override { calls_.push_back("tray removed"); }
  Actions actions_;

 private:
  Calls& calls_;
  bool works_;
};

class SlowTunnel : public account::TunnelAccess {
 public:
  explicit SlowTunnel(Calls& calls) : calls_(calls) {}
  bool isConnected() const override { return true; }
  QCoro::Task<void> disconnectAndWait() override {
    calls_.push_back("disconnect");
    testing_support::spinEventLoop(std::chrono::milliseconds(20));
    throw account::ApiException(0, "network", "x");  // the exit goes on regardless
    co_return;
  }
  void accountRefreshed(const account::AccountDocument&) override {}
  void accountRefreshFailed(const account::ApiException&) override {}

 private:
  Calls& calls_;
};

struct Fixture {
  explicit Fixture(bool trayWorks) {
    auto owned = std::make_unique<RecordingTray>(calls, trayWorks);
    tray = owned.get();
    QFile icon(folder.filePath("packaged.ico"));
    icon.open(QIODevice::WriteOnly);
    icon.write("not really an icon, but bytes to copy");
    icon.close();
    window = new QWindow;
    window->resize(400, 300);
    window->show();
    controller = std::make_unique<WindowController>(
        *window,
        WindowController::Parts{std::move(owned), std::filesystem::path(folder.path().toStdString()), &tunnel,
                                [this] { calls.push_back("shutdown"); }, folder.filePath("packaged.ico")});
  }
  ~Fixture() { delete window.data(); }

  QTemporaryDir folder;
  Calls calls;
  SlowTunnel tunnel{calls};
  RecordingTray* tray = nullptr;
  QPointer<QWindow> window;
  std::unique_ptr<WindowController> controller;
};

TEST(WindowController, CloseHidesToAWorkingTrayAndTheTrayBringsTheWindowBack) {
  Fixture fixture(true);
  fixture.controller->setUpTray();
  ASSERT_TRUE(fixture.controller->trayReady());
  EXPECT_EQ(fixture.calls, (Calls{"tray Orbiq 1"}));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(fixture.folder.path().toStdString()) / "tray.ico"))
      << "the packaged icon is written to the support folder";
  fixture.controller->handleCloseRequest();
  EXPECT_FALSE(fixture.window->isVisible());
  fixture.tray->actions_.show();
  EXPECT_TRUE(fixture.window->isVisible());
}

TEST(WindowController, WithoutATrayCloseMinimises) {
  Fixture fixture(false);
  fixture.controller->setUpTray();
  EXPECT_FALSE(fixture.controller->trayReady());
  fixture.controller->handleCloseRequest();
  EXPECT_TRUE(fixture.window->isVisible());
  EXPECT_TRUE(fixture.window->windowStates() & Qt::WindowMinimized);
}

TEST(WindowController, ExitDisconnectsFirstThenRemovesTheTrayShutsDownAndDestroysTheWindow) {
  Fixture fixture(true);
  fixture.controller->setUpTray();
  fixture.calls.clear();
  fixture.controller->exitApplication();
  fixture.controller->exitApplication();  // a second "退出" during the disconnect does nothing
  EXPECT_TRUE(fixture.controller->quitting());
  ASSERT_TRUE(testing_support::waitUntil([&] { return fixture.window.isNull(); }, std::chrono::seconds(5)));
  EXPECT_EQ(fixture.calls, (Calls{"disconnect", "tray removed", "shutdown"}));
  fixture.controller->handleCloseRequest();  // nothing after quitting
}

}  // namespace
}  // namespace orbiq::shell

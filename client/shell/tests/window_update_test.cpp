// The update prompt from the window: the real application library on an X
// server, the development control plane over TLS and a private Nexgate for
// the installer's check. A release found by the settings page's check is
// offered; a cut transfer is resumed for the rest alone; the stand-in
// installer is checked and started; a slow download shows its progress; a
// failed launch leaves the installer at hand; a forced release cannot be
// dismissed; a minimum version above the client with no release blocks the
// shell until the page's own check finds one. Every state is pictured.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/connection/helper_pipe_client.h"
#include "client/shell/app_entry.h"
#include "client/shell/testing/window_test_support.h"
#include "common/base64.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

namespace orbiq::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace orbiq::shell::testing;

constexpr const char* installerPath = "/releases/orbiq-setup.exe";
constexpr const char* email = "window-update@example.cn";

class WindowUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new nexgate::testing::TemporaryDirectory();
    fs::create_directories(folder_->path() / "helper");
    helper_ = new nexgate::testing::NexgateProcess(
        folder_->path() / "helper",
        std::vector<std::string>{"NEXGATE_PIPE_DIR=" + (folder_->path() / "helper").string()});
    // The client finds the helper there; the installer it starts leaves its marker here.
    qputenv("NEXGATE_PIPE_DIR", QByteArray::fromStdString((folder_->path() / "helper").string()));
    qputenv("STAND_IN_INSTALLER_MARKER", QByteArray::fromStdString(marker().string()));
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    dev("/__dev/settings", json{{"require_email_verify", false}, {"pow_difficulty", 0}});
    // Nothing is published (the control plane's default) while the shell's first, quiet check runs.
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }

  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    delete server_;
    delete helper_;
    delete folder_;
  }

  void SetUp() override {
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(helper_->waitForSocket()) << helper_->log();
  }

  static fs::path marker() { return folder_->path() / "installer.ran"; }
  static json dev(const std::string& path, const std::optional<json>& body = std::nullopt) {
    return devSurface(server_->caCertificatePem(), path, body);
  }

  static QQuickItem* shown(const QString& text, int limit = 20000) {
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = visibleItem(window_, "text", text)) != nullptr; }, limit);
    return found;
  }
  static bool gone(const QString& text) {
    return waitFor([&] { return visibleItem(window_, "text", text) == nullptr; });
  }
  static QQuickItem* named(const QString& name) {
    for (QQuickItem* item : window_->findChildren<QQuickItem*>(name)) {
      if (item->isVisible()) return item;
    }
    return nullptr;
  }
  static QObject* dialogModel() { return window_->findChild<QObject*>(QStringLiteral("updateDialogModel")); }
  static bool dialogBusy() { return dialogModel() != nullptr && dialogModel()->property("busy").toBool(); }

  // Emits the signal of the visible item whose property has the value, once the page's fade is over.
  static void activate(const char* property, const QString& value, const char* signal) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor([&] { return (item = visibleItem(window_, property, value)) != nullptr; }))
        << value.toStdString();
    QTest::qWait(250);
    ASSERT_TRUE(QMetaObject::invokeMethod(item, signal)) << signal;
  }

  // "检查更新" on the settings page, then the dialog's title.
  static QQuickItem* checkFromSettings(const QString& title) {
    activate("title", QStringLiteral("检查更新"), "clicked");
    return shown(title);
  }

  // What the control plane served for each installer request.
  static std::vector<json> installerAnswers() {
    std::vector<json> answers;
    const json log = dev("/__dev/log");
    for (const json& request : log.at("requests")) {
      if (request.at("path").get<std::string>() == installerPath) answers.push_back(request.at("answer"));
    }
    return answers;
  }

  // Escape and a click beside the dialog, as a person putting it off would.
  static void tryToDismiss() {
    QTest::keyClick(window_, Qt::Key_Escape);
    QTest::qWait(300);
    QTest::mouseClick(window_, Qt::LeftButton, {}, QPoint(20, window_->height() / 2));
    QTest::qWait(500);
  }

  static inline nexgate::testing::TemporaryDirectory* folder_ = nullptr;
  static inline nexgate::testing::NexgateProcess* helper_ = nullptr;
  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
};

TEST_F(WindowUpdate, AReleaseFromTheSettingsCheckIsResumedAfterACutCheckedAndStarted) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  ASSERT_NO_FATAL_FAILURE(registerWithoutVerification(window_, QString::fromLatin1(email)));
  activate("label", QStringLiteral("我的"), "activated");
  activate("label", QStringLiteral("设置"), "clicked");
  ASSERT_NE(shown(QStringLiteral("断线时阻断网络")), nullptr);

  // Nothing published: a toast says so.
  activate("title", QStringLiteral("检查更新"), "clicked");
  ASSERT_NE(shown(QStringLiteral("已是最新版本")), nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("发现新版本")), nullptr);
  ASSERT_TRUE(gone(QStringLiteral("已是最新版本")));

  // A release: the dialog, which Escape and a click outside put off.
  const json published = dev("/__dev/release", json{{"manifest", "valid"}, {"notes", "修复了一些问题。\n提升了连接稳定性。"}});
  const std::uint64_t size = published.at("size");
  QQuickItem* title = checkFromSettings(QStringLiteral("发现新版本"));
  ASSERT_NE(title, nullptr) << "no dialog for the release";
  EXPECT_NE(shown(QStringLiteral("稍后")), nullptr);
  EXPECT_NE(visibleItemStartingWith(window_, QStringLiteral("v2.0.0 → v2.1.0（")), nullptr);
  EXPECT_NE(shown(QStringLiteral("修复了一些问题。\n提升了连接稳定性。")), nullptr);
  checkPicture(window_, "update-optional", title, true);
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(gone(QStringLiteral("发现新版本"))) << "Escape leaves an optional release's dialog";
  ASSERT_NE(checkFromSettings(QStringLiteral("发现新版本")), nullptr);
  QTest::qWait(300);
  QTest::mouseClick(window_, Qt::LeftButton, {}, QPoint(20, window_->height() / 2));
  ASSERT_TRUE(gone(QStringLiteral("发现新版本"))) << "a click outside leaves an optional release's dialog";

  // The transfer breaks off half-way: the dialog says so and stays.
  dev("/__dev/release", json{{"cut_transfers", 1}});
  ASSERT_NE(checkFromSettings(QStringLiteral("发现新版本")), nullptr);
  pressButton(window_, QStringLiteral("立即更新"));
  QQuickItem* interrupted = shown(QStringLiteral("下载中断，再次点击会从断点继续"));
  ASSERT_NE(interrupted, nullptr);

  ASSERT_TRUE(waitFor([] { return !dialogBusy(); }));
  checkPicture(window_, "update-interrupted", interrupted, true);
  std::vector<json> answers = installerAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].at("cut").get<bool>());
  const std::uint64_t half = answers[0].at("body_bytes");
  EXPECT_EQ(half, size / 2);

  // The next press fetches the rest alone; the helper checks it and the installer starts without arguments.
  pressButton(window_, QStringLiteral("立即更新"));
  ASSERT_TRUE(waitFor([] { return fs::exists(marker()); }, 60000)) << "the installer did not start: " << helper_->log();
  ASSERT_TRUE(gone(QStringLiteral("发现新版本"))) << "the optional dialog closes once the installer started";
  answers = installerAnswers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].at("status"), 206);
  EXPECT_EQ(answers[1].at("content_range"),
            "bytes " + std::to_string(half) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
  EXPECT_EQ(answers[1].at("body_bytes"), size - half);
  std::istringstream ran(nexgate::testing::readFile(marker()));
  std::string word;
  long pid = 0;
  long session = 0;
  int arguments = -1;
  ran >> word >> pid >> word >> session >> word >> arguments;
  EXPECT_EQ(arguments, 0);
}

TEST_F(WindowUpdate, ASlowDownloadShowsItsProgressAndAFailedStartLeavesTheInstallerAtHand) {
  // Bytes that are no program, served slowly in pieces: the progress can be seen.
  constexpr std::size_t size = 2 << 20;
  dev("/__dev/release", json{{"installer_base64", base64Encode(std::string(size, 'x'))}});
  dev("/__dev/scenarios", json{{"path", installerPath},
                               {"times", 1},
                               {"filler_bytes", size},
                               {"chunked", true},
                               {"chunk_delay_ms", 400}});
  ASSERT_NE(checkFromSettings(QStringLiteral("发现新版本")), nullptr);
  pressButton(window_, QStringLiteral("立即更新"));
  QQuickItem* progress = nullptr;
  ASSERT_TRUE(waitFor([&] {
    progress = named(QStringLiteral("updateProgressText"));
    return progress != nullptr && progress->property("text").toString().startsWith(QStringLiteral("下载中 "));
  }));
  ASSERT_NE(named(QStringLiteral("updateProgress")), nullptr);
  QQuickItem* install = named(QStringLiteral("updateInstallButton"));
  ASSERT_NE(install, nullptr);
  EXPECT_FALSE(install->isEnabled()) << "busy: both buttons disabled";
  EXPECT_FALSE(visibleItem(window_, "text", QStringLiteral("稍后"))->isEnabled());
  tryToDismiss();
  EXPECT_NE(visibleItem(window_, "text", QStringLiteral("发现新版本")), nullptr) << "closed while downloading";
  checkPicture(window_, "update-downloading", progress, true);

  // Downloaded and checked, but the file cannot start: the installer stays for the next press.
  QQuickItem* prepared = shown(QStringLiteral("安装包已下载，可直接安装。"), 60000);
  ASSERT_NE(prepared, nullptr);
  EXPECT_NE(shown(QStringLiteral("继续安装")), nullptr);
  EXPECT_NE(named(QStringLiteral("updateError")), nullptr) << "the failed start says why";
  checkPicture(window_, "update-prepared", prepared, true);
  const std::size_t fetched = installerAnswers().size();
  pressButton(window_, QStringLiteral("继续安装"));
  QTest::qWait(300);
  ASSERT_TRUE(waitFor([] { return !dialogBusy(); }));
  EXPECT_EQ(installerAnswers().size(), fetched) << "the prepared installer was downloaded again";
  pressButton(window_, QStringLiteral("稍后"));
  ASSERT_TRUE(gone(QStringLiteral("发现新版本")));
}

TEST_F(WindowUpdate, AForcedReleaseCannotBeDismissedAndLongNotesScroll) {
  std::string notes;
  for (int line = 1; line <= 30; ++line) notes += "第 " + std::to_string(line) + " 项：修复了一些问题。\n";
  dev("/__dev/release", json{{"min_supported", "2.0.1"}, {"notes", notes}});
  QQuickItem* title = checkFromSettings(QStringLiteral("需要更新"));
  ASSERT_NE(title, nullptr);
  QQuickItem* notesView = named(QStringLiteral("updateNotes"));
  ASSERT_NE(notesView, nullptr);
  EXPECT_LE(notesView->height(), 200.0);
  EXPECT_GT(notesView->property("contentHeight").toDouble(), notesView->height()) << "the notes were cut, not scrolled";
  EXPECT_NE(shown(QStringLiteral("当前版本已停止支持，请更新后继续使用。登录状态不会丢失。")), nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("稍后")), nullptr);
  tryToDismiss();
  EXPECT_NE(visibleItem(window_, "text", QStringLiteral("需要更新")), nullptr) << "the forced dialog was dismissed";
  checkPicture(window_, "update-forced", title, true);
}

TEST_F(WindowUpdate, AMinimumVersionAboveTheClientBlocksUntilTheCheckFindsARelease) {
  // A restart with a minimum version above the client and nothing published.
  dev("/__dev/settings", json{{"min_version", "3.0.0"}});
  dev("/__dev/release", json{{"manifest", "none"}, {"min_supported", nullptr}});
  QObject* controller = window_->property("windowController").value<QObject*>();
  ASSERT_NE(controller, nullptr);
  QSignalSpy destroyed(window_, &QObject::destroyed);
  ASSERT_TRUE(QMetaObject::invokeMethod(controller, "exitApplication"));
  ASSERT_TRUE(destroyed.wait(10000));
  window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));

  QQuickItem* blocking = shown(QStringLiteral("当前版本过低，请更新后继续使用"));
  ASSERT_NE(blocking, nullptr) << "no blocking page";
  EXPECT_EQ(visibleItem(window_, "label", QStringLiteral("首页")), nullptr) << "the shell shows beside it";
  checkPicture(window_, "update-blocking", blocking);

  // A slow answer: the button is disabled and shows its indicator meanwhile.
  dev("/__dev/scenarios", json{{"path", "/api/v1/client/releases/latest"},
                               {"times", 1},
                               {"delay_ms", 6000},
                               {"status", 404},
                               {"body", {{"error", {{"code", "not_found"}, {"message", "暂无新版本"}}}}}});
  pressButton(window_, QStringLiteral("检查更新"));
  QQuickItem* checking = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (QQuickItem* item : window_->findChildren<QQuickItem*>()) {
      if (item->isVisible() && item->property("running").toBool() &&
          QString(item->metaObject()->className()).contains("BusyIndicator")) {
        checking = item;
      }
    }
    return checking != nullptr;
  })) << "no progress indicator while the check runs";
  checkPicture(window_, "update-blocking-checking", blocking);
  ASSERT_NE(shown(QStringLiteral("已是最新版本")), nullptr);
  EXPECT_NE(visibleItem(window_, "text", QStringLiteral("当前版本过低，请更新后继续使用")), nullptr);

  dev("/__dev/release", json{{"manifest", "valid"}});
  pressButton(window_, QStringLiteral("检查更新"));
  QQuickItem* title = shown(QStringLiteral("需要更新"));
  ASSERT_NE(title, nullptr) << "the page's check opened no dialog";
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("稍后")), nullptr) << "the minimum version forces it";
  EXPECT_TRUE(gone(QStringLiteral("当前版本过低，请更新后继续使用")));
}

}  // namespace
}  // namespace orbiq::shell

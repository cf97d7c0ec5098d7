// The whole product from the window: the real application library on an X
// server, the development control plane over TLS, and a real Nexgate with the
// stand-in engine inside a network namespace of its own (root only). A user
// registers, connects in global mode with the kill switch, watches traffic,
// switches to rule mode, picks a node, disconnects, sees the expired plan
// explained, and quits while connected.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

#include "client/connection/helper_pipe_client.h"
#include "client/connection/testing/tunnel_network.h"
#include "client/shell/app_entry.h"
#include "client/shell/testing/window_test_support.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"


namespace orbiq::shell {
namespace {

using nlohmann::json;
using namespace orbiq::shell::testing;
using connection::testing::TunnelNetwork;

constexpr std::filesystem::perms reachableByAll = static_cast<std::filesystem::perms>(0755);

class WindowConnection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skipReason_ = TunnelNetwork::unavailableReason();
    if (!skipReason_.empty()) return;
    network_ = new TunnelNetwork();
    setUpFailure_ = network_->setUp(2);
    if (!setUpFailure_.empty()) return;

    // The helper as installed: its endpoint folder reachable by the engine's user.
    endpoint_ = new nexgate::testing::TemporaryDirectory();
    std::filesystem::permissions(endpoint_->path(), reachableByAll);
    helperFolder_ = new nexgate::testing::TemporaryDirectory();
    std::filesystem::copy_file(STAND_IN_ENGINE, helperFolder_->path() / "engine");
    std::filesystem::permissions(helperFolder_->path(), reachableByAll);
    helper_ = new nexgate::testing::NexgateProcess(
        helperFolder_->path(),
        std::vector<std::string>{"NEXGATE_PIPE_DIR=" + endpoint_->path().string(), "STAND_IN_ECHO_UDP=1"},
        std::vector<std::string>{"ip", "netns", "exec", network_->clientNamespace()});
    if (!waitFor([] { return helperState() == "disconnected"; }, 10000)) {
      setUpFailure_ = "the helper did not answer: " + helper_->log();
      return;
    }
    // The client finds the helper there.
    qputenv("NEXGATE_PIPE_DIR", QByteArray::fromStdString(endpoint_->path().string()));

    server_ = new control_plane::ControlPlaneServer(developmentServer());
    const std::string ca = server_->caCertificatePem();
    devSurface(ca, "/__dev/settings", json{{"require_email_verify", false}, {"pow_difficulty", 0}});
    json nodes = json::array();
    for (std::size_t index = 0; index < 2; ++index) {
      const std::string id = "n" + std::to_string(index + 1);
      nodes.push_back({{"id", id},
                       {"name", index == 0 ? "东京 01" : "大阪 02"},
                       {"region", "JP"},
                       {"group_id", "asia"},
                       {"server", TunnelNetwork::nodeAddress(index)},
                       {"port", TunnelNetwork::nodePort},
                       {"method", "2022-blake3-aes-256-gcm"},
                       {"password", "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE="}});
    }
    devSurface(ca, "/__dev/nodes", json{{"nodes", nodes}, {"groups", json::array({{{"id", "asia"}, {"name", "亚洲"}}})}});
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }

  static void TearDownTestSuite() {
    delete window_;  // null once the last test quit
    window_ = nullptr;
    delete helper_;  // stops the helper and its engine
    delete network_;
    delete helperFolder_;
    delete endpoint_;
    delete server_;
  }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(setUpFailure_.empty()) << setUpFailure_;
    ASSERT_NE(window_, nullptr);
  }

  // The helper's own view of the tunnel, asked over its socket.
  static std::string helperState() {
    const std::optional<std::string> answer =
        nexgate::testing::Client(endpoint_->path() / connection::HelperPipeClient::pipeName).ask("{\"cmd\":\"status\"}\n");
    if (!answer) return {};
    const json status = json::parse(*answer, nullptr, false);
    if (!status.is_object() || !status.value("ok", false) || !status.contains("result")) return {};
    return status.at("result").value("state", "");
  }

  static QQuickItem* shown(const QString& text) {
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = visibleItem(window_, "text", text)) != nullptr; });
    return found;
  }



  // The home page's view model, read through its properties (the library
  // keeps its classes to itself).
  static QObject* homeModel() {
    for (QObject* object : window_->findChildren<QObject*>()) {
      if (QString(object->metaObject()->className()).endsWith(QLatin1String("HomeScreenModel"))) return object;
    }
    return nullptr;
  }
  static QString home(const char* property) {
    QObject* model = homeModel();
    return model ? model->property(property).toString() : QString();
  }

  // Refreshes the account and the configuration as a pull on the home page does.
  static void pullToRefresh() {
    QObject* model = homeModel();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "refresh"));
    QTest::qWait(200);
    ASSERT_TRUE(waitFor([model] { return !model->property("refreshing").toBool(); }));
  }

  static void tab(const QString& label) {
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (entry = visibleItem(window_, "label", label)) != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(entry, "activated"));
    QTest::qWait(300);
  }

  static bool connected() { return home("statusText").startsWith(QStringLiteral("已连接  ")); }

  static inline std::string skipReason_;
  static inline std::string setUpFailure_;
  static inline TunnelNetwork* network_ = nullptr;
  static inline nexgate::testing::TemporaryDirectory* endpoint_ = nullptr;
  static inline nexgate::testing::TemporaryDirectory* helperFolder_ = nullptr;
  static inline nexgate::testing::NexgateProcess* helper_ = nullptr;
  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
};

constexpr const char* email = "window-connection@example.cn";

TEST_F(WindowConnection, RegisterAndReachTheShell) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  ASSERT_NO_FATAL_FAILURE(registerWithoutVerification(window_, QString::fromLatin1(email)));
  devSurface(server_->caCertificatePem(), "/__dev/accounts/plan", json{{"email", email}, {"days", 30}});
  pullToRefresh();
  ASSERT_TRUE(waitFor([] { return visibleItem(window_, "text", QStringLiteral("到期时间")) != nullptr; }))
      << "the granted plan never reached the home page";
  checkPicture(window_, "connection-disconnected", visibleItem(window_, "text", QStringLiteral("未连接")));
  // The account tab with the plan.
  tab(QStringLiteral("我的"));
  ASSERT_TRUE(waitFor([] { return visibleItem(window_, "text", QStringLiteral("自定义套餐")) != nullptr; }));
  checkPicture(window_, "account-with-plan", visibleItem(window_, "text", QStringLiteral("自定义套餐")));
  tab(QStringLiteral("首页"));
}

TEST_F(WindowConnection, ConnectWatchTrafficSwitchModePickANodeAndDisconnect) {
  // Global mode with the kill switch (on by default), from the mode card.
  clickShowing(window_, QStringLiteral("全局模式"));
  ASSERT_TRUE(waitFor([] { return home("modeDescription") == QStringLiteral("全部流量经由节点，断线时阻断网络"); }));

  clickShowing(window_, QStringLiteral("连接"));
  ASSERT_TRUE(waitFor(connected, 60000)) << home("statusText").toStdString() << " " << helper_->log();
  EXPECT_EQ(helperState(), "connected");
  checkPicture(window_, "home-connected", visibleItemStartingWith(window_, QStringLiteral("已连接  ")));

  // Traffic through the tunnel moves the counters on the status line.
  const QString quiet = home("statusRates");
  ASSERT_TRUE(waitFor([&] {
    EXPECT_EQ(network_->sendIntoTunnel(50, 1200), "ok");
    return home("statusRates") != quiet && !home("statusRates").startsWith(QStringLiteral("↑ 0 B/s"));
  }, 15000)) << home("statusRates").toStdString();
  checkPicture(window_, "home-traffic", visibleItemStartingWith(window_, QStringLiteral("↑ ")));

  // Rule mode: the tunnel is rebuilt and comes back.
  clickShowing(window_, QStringLiteral("规则模式"));
  ASSERT_TRUE(waitFor([] { return home("modeDescription") == QStringLiteral("国内网站直连，其余经由节点"); }));
  ASSERT_TRUE(waitFor(connected, 60000)) << home("statusText").toStdString();

  // A node picked in the nodes tab, after a latency test; the home row names it.
  tab(QStringLiteral("节点"));
  clickNamed(window_, QStringLiteral("latencyTestButton"));
  ASSERT_TRUE(waitFor([] { return visibleItemStartingWith(window_, QStringLiteral("延迟为本机")) != nullptr; }));
  ASSERT_TRUE(waitFor([] {
    int measured = 0;
    forEachItem(window_->contentItem(), [&](QQuickItem* item) {
      if (item->isVisible() && item->property("text").toString().endsWith(QStringLiteral(" ms"))) ++measured;
    });
    return measured == 2;
  }, 15000)) << "both nodes answer from their namespace";
  checkPicture(window_, "nodes-measured", visibleItem(window_, "text", QStringLiteral("大阪 02")));
  clickShowing(window_, QStringLiteral("大阪 02"));
  tab(QStringLiteral("首页"));
  ASSERT_TRUE(waitFor([] { return home("nodeTitle") == QStringLiteral("大阪 02"); }));
  ASSERT_TRUE(waitFor(connected, 60000)) << home("statusText").toStdString();
  EXPECT_EQ(helperState(), "connected");

  clickShowing(window_, QStringLiteral("已连接"));
  ASSERT_TRUE(waitFor([] { return home("statusText") == QStringLiteral("未连接"); }, 30000));
  EXPECT_EQ(helperState(), "disconnected");
}

TEST_F(WindowConnection, APlanExpiredByTheServersClockIsExplained) {
  // Thirty-one days on, by the control plane's clock.
  devSurface(server_->caCertificatePem(), "/__dev/clock", json{{"offset_seconds", 31 * 24 * 3600}});
  pullToRefresh();
  clickShowing(window_, QStringLiteral("连接"));
  ASSERT_TRUE(waitFor([] { return homeModel()->property("failureShown").toBool(); }, 30000));
  EXPECT_EQ(helperState(), "disconnected");
  QStringList buttons;
  for (const QVariant& button : homeModel()->property("failureButtons").toList()) {
    buttons << button.toMap().value(QStringLiteral("label")).toString();
  }
  EXPECT_TRUE(buttons.contains(QStringLiteral("联系客服"))) << buttons.join(',').toStdString();
  EXPECT_FALSE(buttons.contains(QStringLiteral("重试"))) << buttons.join(',').toStdString();
  checkPicture(window_, "home-expired", visibleItem(window_, "text", home("failureMessage")));
  devSurface(server_->caCertificatePem(), "/__dev/clock", json{{"offset_seconds", 0}});
  pullToRefresh();
}

// Last: the window goes.
TEST_F(WindowConnection, QuitWhileConnectedTakesTheTunnelDownFirst) {
  clickShowing(window_, QStringLiteral("连接"));
  ASSERT_TRUE(waitFor(connected, 60000)) << home("statusText").toStdString();
  QObject* controller = window_->property("windowController").value<QObject*>();
  ASSERT_NE(controller, nullptr);
  std::string helperWhenTheWindowWent;
  QObject::connect(window_, &QObject::destroyed, [&] { helperWhenTheWindowWent = helperState(); });
  QSignalSpy destroyed(window_, &QObject::destroyed);
  ASSERT_TRUE(QMetaObject::invokeMethod(controller, "exitApplication"));
  ASSERT_TRUE(destroyed.wait(30000)) << "退出 left the window";
  window_ = nullptr;
  EXPECT_EQ(helperWhenTheWindowWent, "disconnected") << "the window went before the tunnel";
}

}  // namespace
}  // namespace orbiq::shell

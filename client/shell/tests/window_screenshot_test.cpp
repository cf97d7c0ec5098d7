// The window as a user sees it, through the real composition, the real QML
// and the development control plane over TLS, on an X server (Xvfb, Mesa's
// OpenGL): first start shows sign-in; registration; verification with the
// code the control plane mailed; the main shell. Every screen is pictured at
// the start size and at the minimum size, kept as artifacts, and checked for
// what a fault would change: not blank, the theme's surface, the title's ink.
#include <QFont>
#include <QFontMetricsF>
#include <QFontDatabase>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/shell/app_entry.h"
#include "client/shell/testing/text_contrast_check.h"
#include "client/shell/testing/window_test_support.h"


namespace orbiq::shell {
namespace {

using nlohmann::json;
using namespace orbiq::shell::testing;

class WindowFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }

  // The visible item showing the text (the n-th of several, say a dialog's
  // title over the row that opened it), once it shows; null after 20 s.
  QQuickItem* title(const QString& text, int occurrence = 1) {
    QQuickItem* found = nullptr;
    waitFor([&] {
      int seen = 0;
      found = nullptr;
      forEachItem(window_->contentItem(), [&](QQuickItem* item) {
        if (found == nullptr && item->isVisible() && item->property("text").toString() == text &&
            ++seen == occurrence) {
          found = item;
        }
      });
      return found != nullptr;
    });
    return found;
  }



  // Emits the signal of the visible item whose property has the value (a
  // click on a sidebar entry, a menu row), once the page's fade is over.
  void activate(const char* property, const QString& value, const char* signal) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor([&] { return (item = visibleItem(window_, property, value)) != nullptr; }))
        << value.toStdString();
    QTest::qWait(250);
    ASSERT_TRUE(QMetaObject::invokeMethod(item, signal)) << signal;
  }

  int visibleCount(const char* property, const QString& value) {
    int count = 0;
    forEachItem(window_->contentItem(), [&](QQuickItem* item) {
      if (item->isVisible() && item->property(property).toString() == value) ++count;
    });
    return count;
  }

  // A pushed page's header title.
  QQuickItem* pageTitle(const QString& text) {
    QQuickItem* found = nullptr;
    waitFor([&] {
      for (QQuickItem* candidate : window_->findChildren<QQuickItem*>(QStringLiteral("pageTitle"))) {
        if (candidate->isVisible() && candidate->property("text").toString() == text) found = candidate;
      }
      return found != nullptr;
    });
    return found;
  }

  void closePage() {
    QQuickItem* back = nullptr;
    for (QQuickItem* candidate : window_->findChildren<QQuickItem*>(QStringLiteral("backButton"))) {
      if (candidate->isVisible()) back = candidate;
    }
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(back, "clicked"));
    QTest::qWait(400);  // the stack's transition
  }

  void picture(const std::string& state, QQuickItem* ink, bool dimmed = false) {
    checkPicture(window_, state, ink, dimmed);
  }

  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
};

TEST_F(WindowFlow, FirstStartRegisterVerifyAndTheMainShell) {
  ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
      << "no font covers Chinese; the setup installs fonts-noto-cjk";
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));

  // A clean machine has no session: sign-in.
  QQuickItem* signIn = title(QStringLiteral("登录"));
  ASSERT_NE(signIn, nullptr);
  picture("sign-in", signIn);

  pressButton(window_, QStringLiteral("忘记密码"));
  QQuickItem* forgot = title(QStringLiteral("找回密码"));
  ASSERT_NE(forgot, nullptr);
  picture("forgot-password", forgot, true);

  // A refused request is a toast of the error kind, a long one wrapped within 360 px.
  devSurface(server_->caCertificatePem(), "/__dev/scenarios",
             json{{"path", "/api/v1/auth/password/forgot"},
                  {"times", 1},
                  {"status", 400},
                  {"body", {{"error", {{"code", "mail_unavailable"},
                                       {"message", "服务维护中，维护期间登录、注册与找回密码暂不可用，请稍后再试"}}}}}});
  setField(window_, QStringLiteral("注册邮箱"), QStringLiteral("someone@example.com"));
  pressButton(window_, QStringLiteral("发送重置邮件"));
  QQuickItem* errorToast = title(QStringLiteral("服务维护中，维护期间登录、注册与找回密码暂不可用，请稍后再试"));
  ASSERT_NE(errorToast, nullptr) << "no toast for the refused request";
  EXPECT_LE(errorToast->width(), 360) << "the toast is not capped";
  // On a loaded machine the text shows a frame before its lines are laid out.
  const qreal lineHeight = QFontMetricsF(errorToast->property("font").value<QFont>()).height();
  waitFor([&] { return errorToast->height() > lineHeight * 1.5; });
  EXPECT_GT(errorToast->height(), lineHeight * 1.5) << "not wrapped";
  picture("toast-error", errorToast);
  // The same request answered: a plain toast, however long its text.
  pressButton(window_, QStringLiteral("忘记密码"));
  ASSERT_NE(title(QStringLiteral("找回密码")), nullptr);
  setField(window_, QStringLiteral("注册邮箱"), QStringLiteral("someone@example.com"));
  pressButton(window_, QStringLiteral("发送重置邮件"));
  QQuickItem* toast = title(QStringLiteral("如果该邮箱已注册，重置邮件将很快送达"));
  ASSERT_NE(toast, nullptr);
  picture("toast", toast);
  ASSERT_TRUE(waitFor([&] { return !toast->isVisible(); }, 5000)) << "the plain toast stays";

  pressButton(window_, QStringLiteral("没有账号？立即注册"));
  QQuickItem* registration = title(QStringLiteral("注册即送 ¥5 赠金"));
  ASSERT_NE(registration, nullptr) << "the title follows the public configuration's sign-up bonus";
  picture("registration", registration);

  const QString email = QStringLiteral("window-%1@example.com").arg(qEnvironmentVariable("ORBIQ_THEME", "light"));
  setField(window_, QStringLiteral("邮箱"), email);
  setField(window_, QStringLiteral("密码（至少 8 位）"), QStringLiteral("secret-pass"));
  setField(window_, QStringLiteral("确认密码"), QStringLiteral("secret-pass"));
  QQuickItem* terms = nullptr;
  forEachItem(window_->contentItem(), [&](QQuickItem* item) {
    if (terms == nullptr && item->isVisible() && QString(item->metaObject()->className()).contains("CheckBox")) {
      terms = item;
    }
  });
  ASSERT_NE(terms, nullptr);
  terms->setProperty("checked", true);
  // Typed fields keep their labels above the text.
  picture("registration-filled", registration);
  pressButton(window_, QStringLiteral("免费领取 ¥5 赠金并注册"));

  QQuickItem* verification = title(QStringLiteral("验证邮箱"));
  ASSERT_NE(verification, nullptr);
  picture("verification", verification);

  const std::string code = mailedCode(server_->caCertificatePem(), email.toStdString());
  ASSERT_EQ(code.size(), 6u);
  // Pasted from the mail with its words around it: only the digits stay, all six.
  QQuickItem* codeField = pasteIntoField(window_, QStringLiteral("6 位验证码"),
                                         QStringLiteral("验证码 ") + QString::fromStdString(code));
  ASSERT_NE(codeField, nullptr);
  EXPECT_EQ(codeField->property("text").toString().toStdString(), code);
  pressButton(window_, QStringLiteral("验证"));

  QQuickItem* sidebar = nullptr;
  ASSERT_TRUE(waitFor([&] {
    sidebar = window_->findChild<QQuickItem*>(QStringLiteral("sidebar"));
    return sidebar != nullptr && sidebar->isVisible();
  }));
  QQuickItem* homeTab = visibleItem(window_, "label", QStringLiteral("首页"));
  ASSERT_NE(homeTab, nullptr);
  picture("shell", homeTab);
  // The line between the sidebar and the page shows at 3:1 against the surface.
  QQuickItem* divider = window_->findChild<QQuickItem*>(QStringLiteral("sidebarDivider"));
  ASSERT_NE(divider, nullptr);
  {
    const QImage image = window_->grabWindow().convertToFormat(QImage::Format_ARGB32);
    const QPointF middle = divider->mapToScene(QPointF(0, divider->height() / 2)) * window_->devicePixelRatio();
    const QColor line = image.pixelColor(middle.toPoint());
    const QColor beside = image.pixelColor(middle.toPoint() + QPoint(6, 0));
    EXPECT_GE(drawnContrast(line, beside), 3.0)
        << line.name().toStdString() << " beside " << beside.name().toStdString();
  }
  // The home page sits beside the 168-pixel sidebar, whole.
  QQuickItem* status = title(QStringLiteral("未连接"));
  ASSERT_NE(status, nullptr);
  EXPECT_GT(status->mapToScene(QPointF(0, 0)).x(), 168);
  picture("home-disconnected", status);

  // New terms while the application is closed: the next start opens the shell
  // from the stored session and asks for the terms first.
  devSurface(server_->caCertificatePem(), "/__dev/settings", json{{"terms_version", "window-terms-2"}});
  QObject* controller = window_->property("windowController").value<QObject*>();
  ASSERT_NE(controller, nullptr);
  QSignalSpy destroyed(window_, &QObject::destroyed);
  ASSERT_TRUE(QMetaObject::invokeMethod(controller, "exitApplication"));
  ASSERT_TRUE(destroyed.wait(10000)) << "退出 left the window";
  window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  QQuickItem* termsDialog = title(QStringLiteral("服务条款已更新"));
  ASSERT_NE(termsDialog, nullptr) << "no terms dialog after the restart";
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("登录")), nullptr) << "the restart asked to sign in again";
  picture("terms-update", termsDialog, true);
  pressButton(window_, QStringLiteral("同意"));
  ASSERT_TRUE(waitFor([&] { return visibleItem(window_, "text", QStringLiteral("服务条款已更新")) == nullptr; }));
  // A refused acceptance would ask again at once.
  QTest::qWait(1500);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("服务条款已更新")), nullptr);

  // The other tabs and the pages the account tab opens.
  activate("label", QStringLiteral("节点"), "activated");
  QQuickItem* nodes = title(QStringLiteral("选择节点"));
  ASSERT_NE(nodes, nullptr);
  picture("nodes", nodes);

  activate("label", QStringLiteral("我的"), "activated");
  QQuickItem* entitlement = title(QStringLiteral("我的权益"));
  ASSERT_NE(entitlement, nullptr);
  picture("account", entitlement);

  activate("label", QStringLiteral("设备管理"), "clicked");
  QQuickItem* devices = pageTitle(QStringLiteral("设备管理"));
  ASSERT_NE(devices, nullptr);
  picture("devices", devices);
  closePage();

  activate("label", QStringLiteral("设置"), "clicked");
  QQuickItem* settings = title(QStringLiteral("断线时阻断网络"));
  ASSERT_NE(settings, nullptr);
  picture("settings", settings);
  activate("title", QStringLiteral("修改密码"), "clicked");
  QQuickItem* password = title(QStringLiteral("修改密码"), 2);
  ASSERT_NE(password, nullptr);
  picture("password", password, true);
  pressButton(window_, QStringLiteral("取消"));
  ASSERT_TRUE(waitFor([&] { return visibleCount("text", QStringLiteral("修改密码")) < 2; }));
  closePage();

  // Signing out asks first, then leads back to sign-in.
  pressButton(window_, QStringLiteral("退出登录"));
  QQuickItem* question = title(QStringLiteral("退出后将断开连接，确定退出吗？"));
  ASSERT_NE(question, nullptr);
  picture("sign-out", question, true);
  pressButton(window_, QStringLiteral("退出"));
  ASSERT_NE(title(QStringLiteral("登录")), nullptr) << "signed out, yet no sign-in screen";
  EXPECT_EQ(window_->findChild<QQuickItem*>(QStringLiteral("sidebar")), nullptr);
}

}  // namespace
}  // namespace orbiq::shell

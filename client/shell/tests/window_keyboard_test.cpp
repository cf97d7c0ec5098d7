// The real window worked by the keyboard alone: real key events on the window
// (Tab, Shift+Tab, Space, Enter, typed text), from first start through
// registration, verification with the mailed code, every tab of the shell,
// the settings page and signing out. On every screen Tab and Shift+Tab reach
// every control a screen reader lists, once, in reading order; busy
// indicators and scroll bars carry names; the sidebar says which tab is open.
// The focus ring is pictured on a few screens.
#include <QAccessible>
#include <QDesktopServices>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "client/shell/app_entry.h"
#include "client/shell/testing/focus_walk.h"
#include "client/shell/testing/window_test_support.h"

namespace orbiq::shell {
namespace {

using namespace orbiq::shell::testing;

// Stands in for the desktop's browser: the addresses asked to open.
class OpenedLinks : public QObject {
  Q_OBJECT

 public:
  OpenedLinks() {
    for (const char* scheme : {"https", "http"}) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~OpenedLinks() override {
    for (const char* scheme : {"https", "http"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

class KeyboardWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }

  // Waits for the text to show and the page's fade to end.
  void waitForText(const QString& text) {
    ASSERT_TRUE(waitFor([&] { return visibleItem(window_, "text", text) != nullptr; })) << text.toStdString();
    QTest::qWait(500);
  }

  // What a person checks on arriving at a screen.
  void checkScreen(const std::string& screen) {
    SCOPED_TRACE(screen);
    EXPECT_EQ(unnamedIndicators(window_->contentItem()).join(QStringLiteral(", ")).toStdString(), "")
        << "busy indicators or scroll bars without a name";
    expectKeyboardReachesEveryControl(window_);
  }

  // Tabs to the control and presses the key on it.
  void press(const QString& name, Qt::Key key = Qt::Key_Return) {
    ASSERT_TRUE(tabTo(window_, name)) << "Tab never reaches " << name.toStdString() << "; it reaches "
                                      << namesOf(tabCycle(window_)).join(QStringLiteral(" → ")).toStdString();
    QTest::keyClick(window_, key);
  }

  void type(const QString& field, const QString& text) {
    ASSERT_TRUE(tabTo(window_, field)) << field.toStdString();
    for (const QChar letter : text) QTest::keyClick(window_, letter.toLatin1());
  }

  // The sidebar entries a screen reader hears as selected.
  QStringList selectedTabs() {
    QStringList selected;
    for (QAccessibleInterface* control : workableControls(window_)) {
      if (control->state().selected) selected << control->text(QAccessible::Name);
    }
    return selected;
  }

  // The focused control pictured with its ring.
  void pictureFocus(const std::string& state, const QString& name) {
    ASSERT_TRUE(tabTo(window_, name)) << name.toStdString();
    auto* item = qobject_cast<QQuickItem*>(focusedControl(window_)->object());
    checkPicture(window_, state, item);
  }

  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
};

TEST_F(KeyboardWalk, FirstStartToSignOutByKeysAlone) {
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  QAccessible::setActive(true);

  waitForText(QStringLiteral("没有账号？立即注册"));
  checkScreen("sign-in");
  pictureFocus("focus-sign-in", QStringLiteral("登录"));
  press(QStringLiteral("忘记密码"));
  waitForText(QStringLiteral("找回密码"));
  checkScreen("forgotten password");
  press(QStringLiteral("取消"));
  ASSERT_TRUE(waitFor([&] { return visibleItem(window_, "text", QStringLiteral("找回密码")) == nullptr; }));
  press(QStringLiteral("没有账号？立即注册"));

  waitForText(QStringLiteral("注册即送 ¥5 赠金"));
  checkScreen("registration");
  {
    OpenedLinks links;
    QAccessibleInterface* terms = nullptr;
    QAccessibleInterface* privacy = nullptr;
    for (QAccessibleInterface* control : workableControls(window_)) {
      if (control->role() != QAccessible::Link) continue;
      if (control->text(QAccessible::Name) == QStringLiteral("《服务条款》")) terms = control;
      if (control->text(QAccessible::Name) == QStringLiteral("《隐私政策》")) privacy = control;
    }
    ASSERT_NE(terms, nullptr) << "the terms are no link of their own";
    ASSERT_NE(privacy, nullptr) << "the privacy policy is no link of its own";
    press(QStringLiteral("《隐私政策》"));
    press(QStringLiteral("《服务条款》"), Qt::Key_Space);
    ASSERT_EQ(links.opened.size(), 2);
    EXPECT_NE(links.opened[0], links.opened[1]) << "both links open the same address";
  }
  pictureFocus("focus-registration-link", QStringLiteral("《服务条款》"));

  const QString email = QStringLiteral("keys-%1@example.com").arg(qEnvironmentVariable("ORBIQ_THEME", "light"));
  type(QStringLiteral("邮箱"), email);
  type(QStringLiteral("密码（至少 8 位）"), QStringLiteral("secret-pass"));
  type(QStringLiteral("确认密码"), QStringLiteral("secret-pass"));
  press(QStringLiteral("我已阅读并同意服务条款和隐私政策"), Qt::Key_Space);
  press(QStringLiteral("免费领取 ¥5 赠金并注册"));

  waitForText(QStringLiteral("验证邮箱"));
  checkScreen("verification");
  const std::string code = mailedCode(server_->caCertificatePem(), email.toStdString());
  ASSERT_EQ(code.size(), 6u);
  type(QStringLiteral("6 位验证码"), QString::fromStdString(code));
  press(QStringLiteral("验证"));

  ASSERT_TRUE(waitFor([&] {
    QQuickItem* sidebar = window_->findChild<QQuickItem*>(QStringLiteral("sidebar"));
    return sidebar != nullptr && sidebar->isVisible();
  }));
  waitForText(QStringLiteral("未连接"));
  EXPECT_EQ(selectedTabs(), QStringList{QStringLiteral("首页")});
  checkScreen("home");
  pictureFocus("focus-home-tab", QStringLiteral("首页"));

  struct Tab {
    QString name;
    QString shows;
  };
  const Tab tabs[] = {{QStringLiteral("节点"), QStringLiteral("选择节点")},
                      {QStringLiteral("套餐"), QStringLiteral("账户余额")},
                      {QStringLiteral("我的"), QStringLiteral("我的权益")}};
  for (const Tab& tab : tabs) {
    press(tab.name);
    waitForText(tab.shows);
    EXPECT_EQ(selectedTabs(), QStringList{tab.name});
    checkScreen(tab.name.toStdString());
  }

  press(QStringLiteral("设备管理"));
  waitForText(QStringLiteral("已登录的设备"));
  checkScreen("devices");
  press(QStringLiteral("返回"));
  waitForText(QStringLiteral("我的权益"));

  press(QStringLiteral("设置"));
  waitForText(QStringLiteral("断线时阻断网络"));
  checkScreen("settings");
  pictureFocus("focus-settings-row", QStringLiteral("断线时阻断网络"));
  press(QStringLiteral("修改密码"));
  waitForText(QStringLiteral("确定"));
  checkScreen("password dialog");
  press(QStringLiteral("取消"));
  ASSERT_TRUE(waitFor([&] { return visibleItem(window_, "text", QStringLiteral("确定")) == nullptr; }));
  press(QStringLiteral("返回"));
  waitForText(QStringLiteral("我的权益"));

  press(QStringLiteral("退出登录"));
  waitForText(QStringLiteral("退出后将断开连接，确定退出吗？"));
  checkScreen("sign-out question");
  press(QStringLiteral("退出"));
  ASSERT_TRUE(waitFor([&] { return visibleItem(window_, "text", QStringLiteral("没有账号？立即注册")) != nullptr; }))
      << "signed out by keys, yet no sign-in screen";
}

}  // namespace
}  // namespace orbiq::shell

#include "window_keyboard_test.moc"

// The shared controls as a screen reader meets them: through the accessible
// tree Qt hands the AT-SPI bridge, found by name, pressed or toggled by their
// accessible action (what Orca's "activate" does), never by a QML call. The
// QML comes from the source folder; the offscreen platform draws nothing.
#include "client/shell/screens/view_model_types.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orbiq::shell {
namespace {

// Every shared control that acts on a click, each counting its own presses.
constexpr const char* scene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "file://%1"

ColumnLayout {
    property var acted: ({})
    function act(what) { const seen = acted; seen[what] = (seen[what] || 0) + 1; acted = seen }

    BusyButton { text: "登录"; onClicked: act("busy") }
    BusyButton { text: "重新发送验证码"; secondary: true; onClicked: act("secondary") }
    AppButton { text: "没有账号？立即注册"; onClicked: act("button") }
    AppButton { text: "停用"; enabled: false; onClicked: act("disabled") }
    AppToolButton { Accessible.name: "复制邀请码"; onClicked: act("tool") }
    AppCheckBox { id: remember; text: "记住邮箱"; onToggled: act("check " + checked) }
    AppRadioButton { text: "自动选择"; onClicked: act("radio") }
    SidebarEntry { label: "节点"; onActivated: act("tab") }
    SettingsRow { title: "检查更新"; onActivated: act("row") }
    SettingsRow { title: "断线时阻断网络"; hasSwitch: true; onSwitched: on => act("switch " + on) }
    AccountMenuEntry { label: "设备管理"; onClicked: act("menu") }
    TitleBarButton { glyph: "cross"; onClicked: act("title bar") }
    ConnectButton { accessibleName: "连接"; label: "连接"; onClicked: act("connect") }
    HomeAnnouncementCard { title: "维护通知"; body: "今晚维护"; onOpened: act("card"); onDismissed: act("close card") }
    FormField { id: email; label: "邮箱"; iconName: "mail" }
    FormField { id: secret; label: "密码"; password: true }
    function typeIn() { email.text = "a@b.cn"; secret.text = "secret-pass" }
}
)";

class SharedControls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerViewModelTypes(); }

  SharedControls() {
    QQmlComponent component(&engine_);
    component.setData(QString::fromUtf8(scene).arg(QStringLiteral(ORBIQ_SHELL_QML_DIR)).toUtf8(),
                      QUrl(QStringLiteral("file:///shared_controls_scene.qml")));
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    if (root_ == nullptr) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window_.resize(400, 1400);
    root_->setParentItem(window_.contentItem());
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // A screen reader usually attaches after the window shows.
    QAccessible::setActive(true);
    QTest::qWait(50);
  }

  // The accessible object with that name (and that role, unless NoRole), as a
  // screen reader finds it.
  QAccessibleInterface* find(const QString& name, QAccessible::Role role = QAccessible::NoRole) {
    QAccessibleInterface* found = nullptr;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      if (node == nullptr || found != nullptr) return;
      if ((role == QAccessible::NoRole || node->role() == role) && node->text(QAccessible::Name) == name) {
        found = node;
        return;
      }
      for (int index = 0; index < node->childCount(); ++index) walk(node->child(index));
    };
    walk(QAccessible::queryAccessibleInterface(&window_));
    return found;
  }

  // Performs the named accessible action, as the AT-SPI bridge does.
  void perform(const QString& name, QAccessible::Role role, const QString& action) {
    QAccessibleInterface* control = find(name, role);
    ASSERT_NE(control, nullptr) << name.toStdString() << " is not in the accessible tree with its role";
    ASSERT_NE(control->actionInterface(), nullptr) << name.toStdString();
    EXPECT_TRUE(control->actionInterface()->actionNames().contains(action))
        << name.toStdString() << " offers " << control->actionInterface()->actionNames().join(',').toStdString();
    control->actionInterface()->doAction(action);
  }

  int acted(const QString& what) const { return root_->property("acted").toMap().value(what).toInt(); }

  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
};

TEST_F(SharedControls, EveryButtonRowTabAndCardActsOnTheAccessiblePress) {
  ASSERT_NE(root_, nullptr);
  struct Case {
    QString name;
    QAccessible::Role role;
    QString acted;
  };
  // On this Qt a control's own role stands over Accessible.role (rows read as
  // list items, the card as a pane), so rows and cards are found by name.
  const Case cases[] = {
      {QStringLiteral("登录"), QAccessible::Button, QStringLiteral("busy")},
      {QStringLiteral("重新发送验证码"), QAccessible::Button, QStringLiteral("secondary")},
      {QStringLiteral("没有账号？立即注册"), QAccessible::Button, QStringLiteral("button")},
      {QStringLiteral("复制邀请码"), QAccessible::Button, QStringLiteral("tool")},
      {QStringLiteral("节点"), QAccessible::NoRole, QStringLiteral("tab")},
      {QStringLiteral("检查更新"), QAccessible::NoRole, QStringLiteral("row")},
      {QStringLiteral("设备管理"), QAccessible::NoRole, QStringLiteral("menu")},
      {QStringLiteral("关闭"), QAccessible::Button, QStringLiteral("title bar")},
      {QStringLiteral("连接"), QAccessible::Button, QStringLiteral("connect")},
      {QStringLiteral("维护通知"), QAccessible::NoRole, QStringLiteral("card")},
      {QStringLiteral("关闭公告"), QAccessible::Button, QStringLiteral("close card")},
      {QStringLiteral("显示密码"), QAccessible::Button, QString()},
  };
  for (const Case& control : cases) {
    SCOPED_TRACE(control.name.toStdString());
    perform(control.name, control.role, QAccessibleActionInterface::pressAction());
    if (!control.acted.isEmpty()) EXPECT_EQ(acted(control.acted), 1);
  }
  EXPECT_NE(find(QStringLiteral("隐藏密码"), QAccessible::Button), nullptr) << "the eye button reveals the password";

  // A control that cannot be pressed does nothing when pressed.
  perform(QStringLiteral("停用"), QAccessible::Button, QAccessibleActionInterface::pressAction());
  EXPECT_EQ(acted(QStringLiteral("disabled")), 0);
}

TEST_F(SharedControls, CheckBoxesSwitchesAndChoicesTellTheScreenWhenToggled) {
  ASSERT_NE(root_, nullptr);
  perform(QStringLiteral("记住邮箱"), QAccessible::CheckBox, QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(acted(QStringLiteral("check true")), 1) << "the screen hears the new state, not only the box";
  perform(QStringLiteral("断线时阻断网络"), QAccessible::NoRole, QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(acted(QStringLiteral("switch true")), 1);
  perform(QStringLiteral("自动选择"), QAccessible::RadioButton, QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(acted(QStringLiteral("radio")), 1);
}

TEST_F(SharedControls, TextFieldsAreNamedByTheirLabelsAlsoOnceTyped) {
  ASSERT_NE(root_, nullptr);
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "empty");
    if (typed) ASSERT_TRUE(QMetaObject::invokeMethod(root_.get(), "typeIn"));
    QAccessibleInterface* email = find(QStringLiteral("邮箱"), QAccessible::EditableText);
    ASSERT_NE(email, nullptr) << "the e-mail field has no name";
    QAccessibleInterface* password = find(QStringLiteral("密码"), QAccessible::EditableText);
    ASSERT_NE(password, nullptr) << "the password field has no name";
    EXPECT_TRUE(password->state().passwordEdit);
    EXPECT_FALSE(email->state().passwordEdit);
  }
  // Once typed, the label still shows above the text.
  int labels = 0;
  const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("fieldLabel") && item->isVisible() &&
        item->property("text").toString() == QStringLiteral("邮箱")) {
      ++labels;
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root_.get());
  EXPECT_EQ(labels, 1);
}

}  // namespace
}  // namespace orbiq::shell

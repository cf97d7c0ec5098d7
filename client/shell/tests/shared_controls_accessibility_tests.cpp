// The shared controls as a screen reader meets them: through the accessible
// tree Qt hands the AT-SPI bridge, found by name, pressed or toggled by their
// accessible action (what Orca's "activate" does), never by a QML call. The
// QML comes from the source folder; the offscreen platform draws nothing.
#include "client/shell/screens/view_model_types.h"
#include "client/shell/testing/focus_walk.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDesktopServices>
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
    SidebarEntry { label: "首页"; selected: true; onActivated: act("selected tab") }
    SidebarEntry { label: "节点"; onActivated: act("tab") }
    SettingsRow { title: "检查更新"; onActivated: act("row") }
    SettingsRow { title: "断线时阻断网络"; hasSwitch: true; onSwitched: on => act("switch " + on) }
    AccountMenuEntry { label: "设备管理"; onClicked: act("menu") }
    TitleBarButton { glyph: "cross"; onClicked: act("title bar") }
    ConnectButton { accessibleName: "连接"; label: "连接"; onClicked: act("connect") }
    HomeAnnouncementCard { title: "维护通知"; body: "今晚维护"; onOpened: act("card"); onDismissed: act("close card") }
    Row {
        AppLink { text: "《服务条款》"; url: "https://orbiq.test/terms" }
        Label { text: "和" }
        AppLink { text: "《隐私政策》"; url: "https://orbiq.test/privacy" }
    }
    AuthFrame { Layout.preferredWidth: 300; Layout.preferredHeight: 60; title: "登录" }
    FormField { id: email; label: "邮箱"; iconName: "mail" }
    FormField { id: secret; label: "密码"; password: true }
    function typeIn() { email.text = "a@b.cn"; secret.text = "secret-pass" }
}
)";

// GoogleTest builds a new fixture for each test, so every test starts with its own engine, window
// and scene and with all press counts at zero. Counts therefore add up within one test but not
// from one test to the next.
class SharedControls : public ::testing::Test {
 protected:
  // Runs once, before the first fixture is constructed, because the constructor already loads QML
  // that may use these types.
  static void SetUpTestSuite() { registerViewModelTypes(); }

  // Loads the scene and shows it in an active window. A constructor cannot use the ASSERT macros,
  // so a scene that fails to load is reported with ADD_FAILURE and leaves root_ null. That is why
  // each test begins by asserting root_.
  SharedControls() {
    QQmlComponent component(&engine_);
    // The scene's only placeholder, %1, becomes the QML source folder, so its import finds the
    // controls there. The URL names the in-memory document for error messages and relative
    // lookups; no file is read from it.
    component.setData(QString::fromUtf8(scene).arg(QStringLiteral(ORBIQ_SHELL_QML_DIR)).toUtf8(),
                      QUrl(QStringLiteral("file:///shared_controls_scene.qml")));
    // create() hands ownership to the caller, here to root_. The cast yields null when creation
    // failed.
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    if (root_ == nullptr) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    window_.resize(400, 1400);
    // This sets the visual parent only. root_ still owns the item and is destroyed before window_,
    // so the window never holds a deleted child.
    root_->setParentItem(window_.contentItem());
    window_.show();
    window_.requestActivate();
    // Key events and active focus need an active window, and the tests that press Tab, Space or
    // Enter depend on it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    // A screen reader usually attaches after the window shows.
    QAccessible::setActive(true);
    // Runs the event loop for a moment, so events still queued from showing the window and
    // switching accessibility on are handled before a test walks the tree.
    QTest::qWait(50);
  }

  // The accessible object with that name (and that role, unless NoRole), as a
  // screen reader finds it.
  QAccessibleInterface* find(const QString& name, QAccessible::Role role = QAccessible::NoRole) {
    // A depth-first walk from the window, parents before children, that keeps the first match.
    // Names are compared whole, so "关闭" does not match "关闭公告". The role separates objects that
    // share a name: "登录" is both a button's text and the AuthFrame's title. The result is null
    // when nothing matches.
    QAccessibleInterface* found = nullptr;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      // The second condition ends the search: once a match is stored, the remaining calls from the
      // loops further up return at once. The first covers a child without an accessible interface.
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
    // The ASSERTs leave only this helper, not the test that called it. After a failed lookup the
    // test goes on, and its own count check then fails as well.
    QAccessibleInterface* control = find(name, role);
    ASSERT_NE(control, nullptr) << name.toStdString() << " is not in the accessible tree with its role";
    ASSERT_NE(control->actionInterface(), nullptr) << name.toStdString();
    // A missing action is recorded without stopping, and the message lists the actions the control
    // does offer.
    EXPECT_TRUE(control->actionInterface()->actionNames().contains(action))
        << name.toStdString() << " offers " << control->actionInterface()->actionNames().join(',').toStdString();
    control->actionInterface()->doAction(action);
  }

  // Reads the scene's counter object through its QML property. A key that act() has not yet
  // written gives 0, so "did not happen" can be tested like any other count.
  int acted(const QString& what) const { return root_->property("acted").toMap().value(what).toInt(); }

  // Members are destroyed in reverse order: the scene first, then the window, then the engine,
  // which has to outlive the objects it created. Keep this order.
  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
};

TEST_F(SharedControls, EveryButtonRowTabAndCardActsOnTheAccessiblePress) {
  ASSERT_NE(root_, nullptr);
  // An empty acted marks a control that has no counter in the scene, and NoRole accepts whatever
  // role the control reports.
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
    // The password field's eye button is the one case without a counter. Its press shows in its
    // name instead, which the check after the loop expects to have turned from "显示密码" to "隐藏密码".
    if (!control.acted.isEmpty()) {
      EXPECT_EQ(acted(control.acted), 1);
    }
  }
  EXPECT_NE(find(QStringLiteral("隐藏密码"), QAccessible::Button), nullptr) << "the eye button reveals the password";

  // A control that cannot be pressed does nothing when pressed.
  perform(QStringLiteral("停用"), QAccessible::Button, QAccessibleActionInterface::pressAction());
  EXPECT_EQ(acted(QStringLiteral("disabled")), 0);
}

TEST_F(SharedControls, CheckBoxesSwitchesAndChoicesTellTheScreenWhenToggled) {
  ASSERT_NE(root_, nullptr);
  // The scene puts the state into the counter's key. The box starts unchecked, so one toggle must
  // count under "check true"; a signal sent before the state changed would count under "check
  // false" and leave this at 0.
  perform(QStringLiteral("记住邮箱"), QAccessible::CheckBox, QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(acted(QStringLiteral("check true")), 1) << "the screen hears the new state, not only the box";
  perform(QStringLiteral("断线时阻断网络"), QAccessible::NoRole, QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(acted(QStringLiteral("switch true")), 1);
  // The radio button is toggled here, but the scene counts its clicked signal, so the toggle
  // action has to lead to a click too.
  perform(QStringLiteral("自动选择"), QAccessible::RadioButton, QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(acted(QStringLiteral("radio")), 1);
}

TEST_F(SharedControls, TextFieldsAreNamedByTheirLabelsAlsoOnceTyped) {
  ASSERT_NE(root_, nullptr);
  // The empty pass has to come first, because typeIn() fills both fields and nothing clears them
  // again.
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "empty");
    if (typed) {
      ASSERT_TRUE(QMetaObject::invokeMethod(root_.get(), "typeIn"));
    }
    QAccessibleInterface* email = find(QStringLiteral("邮箱"), QAccessible::EditableText);
    ASSERT_NE(email, nullptr) << "the e-mail field has no name";
    QAccessibleInterface* password = find(QStringLiteral("密码"), QAccessible::EditableText);
    ASSERT_NE(password, nullptr) << "the password field has no name";
    // This state tells assistive technology that the text is a password. Checking it on both
    // fields shows that it follows the field's password setting.
    EXPECT_TRUE(password->state().passwordEdit);
    EXPECT_FALSE(email->state().passwordEdit);
  }
  // Once typed, the label still shows above the text.
  int labels = 0;
  // Walks the visual tree. isVisible() is also false for an item under a hidden parent, so a label
  // counts only if it really shows. The total must be exactly 1: 0 means typing hid the label, 2
  // that it is drawn twice.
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

namespace orbiq::shell {
namespace {

using testing::expectKeyboardReachesEveryControl;
using testing::focusedControl;
using testing::tabTo;
using testing::workableControls;

TEST_F(SharedControls, TabReachesEveryControlOnceInReadingOrderAndTheFocusShows) {
  ASSERT_NE(root_, nullptr);
  expectKeyboardReachesEveryControl(&window_);
  // Every control but a text field (its underline turns the accent) wears the ring.
  for (QAccessibleInterface* control : workableControls(&window_)) {
    const QString name = control->text(QAccessible::Name);
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(tabTo(&window_, name));
    if (control->role() == QAccessible::EditableText) continue;
    // The accessible object leads back to the QML item behind it, which is what a ring's control
    // property is compared with.
    auto* item = qobject_cast<QQuickItem*>(control->object());
    ASSERT_NE(item, nullptr);
    bool ring = false;
    // The search starts at the window's content item, so a ring is found wherever it sits in the
    // visual tree. It counts only if it is visible and its control property points at the focused
    // item; another control's ring does not pass.
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
      if (under->objectName() == QLatin1String("focusRing") && under->isVisible() &&
          under->property("control").value<QQuickItem*>() == item) {
        ring = true;
      }
      for (QQuickItem* child : under->childItems()) walk(child);
    };
    walk(window_.contentItem());
    EXPECT_TRUE(ring) << "no visible focus ring";
  }
}

TEST_F(SharedControls, SpaceAndEnterWorkTheFocusedControl) {
  ASSERT_NE(root_, nullptr);
  struct Case {
    QString name;
    Qt::Key key;
    QString acted;
    int times;
  };
  // All rows run in one scene, so times is a running total and the order matters. "登录" gets Space
  // and then Return, giving "busy" 1 and then 2, and "维护通知" does the same for "card". Key_Enter is
  // the keypad's key, Key_Return the main one.
  const Case cases[] = {
      {QStringLiteral("登录"), Qt::Key_Space, QStringLiteral("busy"), 1},
      {QStringLiteral("登录"), Qt::Key_Return, QStringLiteral("busy"), 2},
      {QStringLiteral("没有账号？立即注册"), Qt::Key_Enter, QStringLiteral("button"), 1},
      {QStringLiteral("复制邀请码"), Qt::Key_Return, QStringLiteral("tool"), 1},
      {QStringLiteral("记住邮箱"), Qt::Key_Space, QStringLiteral("check true"), 1},
      {QStringLiteral("自动选择"), Qt::Key_Space, QStringLiteral("radio"), 1},
      {QStringLiteral("节点"), Qt::Key_Return, QStringLiteral("tab"), 1},
      {QStringLiteral("检查更新"), Qt::Key_Space, QStringLiteral("row"), 1},
      {QStringLiteral("断线时阻断网络"), Qt::Key_Space, QStringLiteral("switch true"), 1},
      {QStringLiteral("设备管理"), Qt::Key_Return, QStringLiteral("menu"), 1},
      {QStringLiteral("关闭"), Qt::Key_Space, QStringLiteral("title bar"), 1},
      {QStringLiteral("连接"), Qt::Key_Return, QStringLiteral("connect"), 1},
      {QStringLiteral("维护通知"), Qt::Key_Space, QStringLiteral("card"), 1},
      {QStringLiteral("维护通知"), Qt::Key_Return, QStringLiteral("card"), 2},
      {QStringLiteral("关闭公告"), Qt::Key_Return, QStringLiteral("close card"), 1},
  };
  for (const Case& control : cases) {
    SCOPED_TRACE(control.name.toStdString() + (control.key == Qt::Key_Space ? " Space" : " Enter"));
    ASSERT_TRUE(tabTo(&window_, control.name)) << "Tab never reaches it";
    // Sends press and release to the window, which passes them to the item with active focus. The
    // tabTo() above therefore decides which control is worked.
    QTest::keyClick(&window_, control.key);
    EXPECT_EQ(acted(control.acted), control.times);
  }
}

// Stands in for the desktop's browser: the addresses asked to open.
class OpenedLinks : public QObject {
  Q_OBJECT

 public:
  // URL handlers are global to the process and call the slot by its name, so open must remain a
  // slot that takes a QUrl.
  OpenedLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  // Without this the global handler would still point at a destroyed object when a later test
  // opens a link.
  ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

TEST_F(SharedControls, EachLinkOfASentenceOpensAloneByPressClickOrKey) {
  ASSERT_NE(root_, nullptr);
  OpenedLinks links;
  const QString terms = QStringLiteral("https://orbiq.test/terms");
  const QString privacy = QStringLiteral("https://orbiq.test/privacy");

  // The whole list is compared after each step, so a link that also opened its neighbour in the
  // Row, or opened twice, would fail here.
  perform(QStringLiteral("《服务条款》"), QAccessible::Link, QAccessibleActionInterface::pressAction());
  EXPECT_EQ(links.opened, QStringList{terms});

  QAccessibleInterface* second = find(QStringLiteral("《隐私政策》"), QAccessible::Link);
  ASSERT_NE(second, nullptr);
  auto* item = qobject_cast<QQuickItem*>(second->object());
  ASSERT_NE(item, nullptr);
  // The centre of the second link is mapped to scene coordinates, because mouseClick() expects a
  // position in the window.
  QTest::mouseClick(&window_, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  EXPECT_EQ(links.opened, (QStringList{terms, privacy}));

  // Both keys work the first link again, so its address is added twice after the two entries
  // already there.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    ASSERT_TRUE(tabTo(&window_, QStringLiteral("《服务条款》")));
    QTest::keyClick(&window_, key);
  }
  EXPECT_EQ(links.opened, (QStringList{terms, privacy, terms, terms}));
}

TEST_F(SharedControls, BusyIndicatorsAndScrollBarsHaveNames) {
  ASSERT_NE(root_, nullptr);
  // Comparing the joined text rather than testing for an empty list prints the offending items in
  // the failure message.
  EXPECT_EQ(testing::unnamedIndicators(root_.get()).join(QStringLiteral(", ")).toStdString(), "");
}

TEST_F(SharedControls, TheSidebarTellsWhichTabIsSelected) {
  ASSERT_NE(root_, nullptr);
  QAccessibleInterface* selected = find(QStringLiteral("首页"));
  QAccessibleInterface* other = find(QStringLiteral("节点"));
  ASSERT_NE(selected, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(selected->state().selectable);
  EXPECT_TRUE(selected->state().selected);
  // The unselected entry must still be selectable. That tells "not selected" apart from an entry
  // that reports no selection state at all.
  EXPECT_TRUE(other->state().selectable);
  EXPECT_FALSE(other->state().selected);
}

}  // namespace
}  // namespace orbiq::shell

#include "shared_controls_accessibility_tests.moc"

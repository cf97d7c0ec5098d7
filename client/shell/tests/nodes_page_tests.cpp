// The nodes tab's QML against its view model, in a window the size of the page
// area at the smallest and the default window size: it loads without a QML
// warning and its content stays inside the page.
#include "client/shell/screens/view_model_types.h"
#include "client/shell/testing/focus_walk.h"
#include "client/shell/tests/node_picker_stand.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

namespace orbiq::shell {
namespace {

using nlohmann::json;
using testing::configuration;
using testing::node;

// The page area: the window less the 168 px sidebar and the 34 px title bar.
constexpr QSize smallest(760 - 168, 560 - 34);
constexpr QSize standard(920 - 168, 640 - 34);

// The visible items of that name, in the order of the visual tree (a
// Repeater's items have no QObject parent to find them by).
QList<QQuickItem*> named(QQuickItem* root, const char* name) {
  QList<QQuickItem*> found;
  for (QQuickItem* item : root->childItems()) {
    if (!item->isVisible()) continue;
    if (item->objectName() == QLatin1String(name)) found << item;
    found << named(item, name);
  }
  return found;
}

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

class NodesPage : public testing::NodePicker {
 protected:
  NodesPage() {
    static const bool once = [] {
      QQuickStyle::setStyle(QStringLiteral("Material"));
      registerViewModelTypes();
      return true;
    }();
    (void)once;
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
      for (const QQmlError& error : errors) warnings_ << error.toString();
    });
  }

  QQuickItem* show(QSize size) {
    window_.resize(size);
    QQmlComponent component(&engine_, QUrl::fromLocalFile(QStringLiteral(ORBIQ_SHELL_QML_DIR "/NodesPage.qml")));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("services"), QVariant::fromValue(static_cast<QObject*>(&services_))}});
    EXPECT_NE(created, nullptr) << component.errorString().toStdString();
    page_.reset(qobject_cast<QQuickItem*>(created));
    if (!page_) return nullptr;
    page_->setParentItem(window_.contentItem());
    page_->setSize(size);
    window_.show();
    testing_support::spinEventLoop(std::chrono::milliseconds(50));
    return page_.get();
  }

  void settleLayout() { testing_support::spinEventLoop(std::chrono::milliseconds(50)); }

  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> page_;
  QStringList warnings_;
};

TEST_F(NodesPage, WithoutNodesShowsTheEmptyTextAndNoFootnote) {
  QQuickItem* page = show(smallest);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(named(page, "emptyText").size(), 1);
  EXPECT_TRUE(named(page, "footnote").isEmpty());
  EXPECT_TRUE(named(page, "nodeEntry").isEmpty());
  ASSERT_EQ(named(page, "latencyTestButton").size(), 1);
  EXPECT_FALSE(named(page, "latencyTestButton").front()->isEnabled());
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(NodesPage, GroupsAndEntriesStayInsideThePageAtBothSizes) {
  const std::string longName(120, 'N');
  json nodes{node("a1", "asia", "jp "), node("a2", "asia", "XYZ"), node("x1", "other", "US")};
  nodes[1]["name"] = longName;
  configure(configuration(nodes, {{{"id", "asia"}, {"name", "亚洲"}}}));
  for (const QSize size : {smallest, standard}) {
    QQuickItem* page = show(size);
    ASSERT_NE(page, nullptr);
    settleLayout();
    EXPECT_TRUE(named(page, "emptyText").isEmpty());
    EXPECT_EQ(named(page, "footnote").size(), 1);
    EXPECT_EQ(named(page, "groupHeader").size(), 1) << "the group missing from groups has none";
    const QList<QQuickItem*> entries = named(page, "nodeEntry");
    ASSERT_EQ(entries.size(), 3);
    for (QQuickItem* entry : entries) {
      const QRectF place = sceneRect(entry);
      EXPECT_GE(place.left(), 0) << size.width();
      EXPECT_LE(place.right(), size.width()) << size.width();
      EXPECT_LE(place.width(), 640) << size.width();
    }
    const QList<QQuickItem*> flags = named(page, "nodeFlag");
    ASSERT_EQ(flags.size(), 3);
    EXPECT_EQ(QSizeF(flags[0]->width(), flags[0]->height()), QSizeF(29, 20)) << "a flag at size 20";
    EXPECT_LE(sceneRect(entries[0]).bottom(), sceneRect(entries[1]).top() + 0.5) << "entries do not overlap";
    EXPECT_LE(sceneRect(named(page, "pageTitle").front()).right(),
              sceneRect(named(page, "latencyTestButton").front()).left() + 0.5);
  }
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

// A long list is one Tab stop: the chosen row (the first while the choice is
// automatic), the arrows moving between rows across the groups, Space choosing.
TEST_F(NodesPage, TheNodeListIsOneTabStopWithTheArrowsBetweenItsRows) {
  json nodes{node("a1", "asia", "jp "), node("a2", "asia", "JP"), node("x1", "other", "US")};
  configure(configuration(nodes, {{{"id", "asia"}, {"name", "亚洲"}}}));
  QQuickItem* page = show(standard);
  ASSERT_NE(page, nullptr);
  settleLayout();
  const QList<QQuickItem*> entries = named(page, "nodeEntry");
  ASSERT_EQ(entries.size(), 3);
  QStringList rows;
  for (QQuickItem* entry : entries) rows << entry->property("text").toString();
  const auto rowsIn = [&](const std::vector<QAccessibleInterface*>& cycle) {
    QStringList met;
    for (const QString& name : testing::namesOf(cycle)) {
      if (rows.contains(name)) met << name;
    }
    return met;
  };
  EXPECT_EQ(rowsIn(testing::tabCycle(&window_)), QStringList{rows[0]}) << "the first row while automatic";

  ASSERT_TRUE(testing::tabTo(&window_, rows[0]));
  QTest::keyClick(&window_, Qt::Key_Down);
  EXPECT_EQ(testing::focusedControl(&window_)->text(QAccessible::Name), rows[1]);
  QTest::keyClick(&window_, Qt::Key_Down);
  EXPECT_EQ(testing::focusedControl(&window_)->text(QAccessible::Name), rows[2]) << "into the next group";
  QTest::keyClick(&window_, Qt::Key_Down);
  EXPECT_EQ(testing::focusedControl(&window_)->text(QAccessible::Name), rows[2]) << "the last row stays";
  QTest::keyClick(&window_, Qt::Key_Up);
  EXPECT_EQ(testing::focusedControl(&window_)->text(QAccessible::Name), rows[1]);
  QTest::keyClick(&window_, Qt::Key_Space);
  settleLayout();
  ASSERT_EQ(stored(), std::optional<std::string>("a2")) << "Space chooses the focused row";
  EXPECT_EQ(rowsIn(testing::tabCycle(&window_)), QStringList{rows[1]}) << "the chosen row is the stop";
  // And the page as a whole: every other control a stop of its own, every row reached by the arrows.
  testing::expectKeyboardReachesEveryControl(&window_);
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

// The home screen places the same badge: the QML type takes its size from the drawing.
TEST_F(NodesPage, FlagBadgeTypeIsSizedByItsCode) {
  QQmlComponent component(&engine_, QUrl::fromLocalFile(QStringLiteral(ORBIQ_SHELL_QML_DIR "/FlagBadge.qml")));
  std::unique_ptr<QObject> badge(component.createWithInitialProperties(
      {{QStringLiteral("code"), QStringLiteral("jp ")}, {QStringLiteral("size"), 24}}));
  ASSERT_NE(badge, nullptr) << component.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(badge.get());
  EXPECT_DOUBLE_EQ(item->implicitWidth(), 1.45 * 24);
  EXPECT_DOUBLE_EQ(item->implicitHeight(), 24);
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace orbiq::shell

// The unread count beside its icon: wherever a badge shows, its count covers
// neither the icon nor the label beside it, up to the widest "99+".
#include "client/shell/screens/view_model_types.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orbiq::shell {
namespace {

// Lays out a sidebar entry and an account menu entry with the same badge text, shows them in a
// real window and compares the rectangles of count, icon and label. The scene is a template that
// is filled in and built anew for each count, so no layout carries over from a narrower badge.
constexpr const char* scene = R"(
import QtQuick
import QtQuick.Layouts
import "file://%1"

ColumnLayout {
    width: 320
    SidebarEntry { objectName: "sidebar"; Layout.preferredWidth: 168; iconName: "headset"; label: "客服"; badgeText: "%2" }
    AccountMenuEntry { objectName: "menu"; iconName: "headset"; label: "在线客服"; badgeText: "%2" }
}
)";

// Items with different parents have different local coordinates, so rectangles are compared only
// after mapping to the scene.
QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Depth first through the visual children, starting with the item itself; the first match wins and
// nullptr means none.
QQuickItem* descendant(QQuickItem* item, const std::function<bool(QQuickItem*)>& match) {
  if (match(item)) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = descendant(child, match)) return found;
  }
  return nullptr;
}

TEST(BadgeLayout, TheCountCoversNeitherIconNorLabel) {
  registerViewModelTypes();
  for (const char* count : {"1", "12", "99+"}) {
    SCOPED_TRACE(count);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the directory path
    // is not taken for a placeholder.
    component.setData(QString::fromUtf8(scene).arg(QStringLiteral(ORBIQ_SHELL_QML_DIR), QLatin1String(count)).toUtf8(),
                      QUrl(QStringLiteral("file:///badge_scene.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(360, 200);
    // This sets only the visual parent; the unique_ptr still owns the scene.
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    for (const auto& [entryName, label] : {std::pair{"sidebar", "客服"}, std::pair{"menu", "在线客服"}}) {
      SCOPED_TRACE(entryName);
      // Both entries contain a "badgeIcon" and a "badgeCount", so these are looked up within the
      // entry and not from the root.
      QQuickItem* entry = root->findChild<QQuickItem*>(QLatin1String(entryName));
      ASSERT_NE(entry, nullptr);
      QQuickItem* icon = entry->findChild<QQuickItem*>(QStringLiteral("badgeIcon"));
      QQuickItem* pill = entry->findChild<QQuickItem*>(QStringLiteral("badgeCount"));
      const QString wanted = QString::fromUtf8(label);  // clang 14 cannot capture a structured binding
      // The label is found by its type and exact text, which needs no object name in the QML.
      QQuickItem* text = descendant(entry, [&wanted](QQuickItem* item) {
        return item->inherits("QQuickText") && item->property("text").toString() == wanted;
      });
      ASSERT_TRUE(icon != nullptr && pill != nullptr && text != nullptr);
      EXPECT_TRUE(pill->isVisible());
      // Rectangles that only share an edge do not intersect, so a count touching the icon passes.
      EXPECT_FALSE(sceneRect(pill).intersects(sceneRect(icon)))
          << "count at " << sceneRect(pill).x() << " over the icon at " << sceneRect(icon).x();
      EXPECT_FALSE(sceneRect(pill).intersects(sceneRect(text))) << "count over the label";
      // Still the icon's badge: beside its top corner, within the row.
      EXPECT_LE(sceneRect(pill).left() - sceneRect(icon).right(), 4);
      // The limit of 4 above bounds only the gap to the right: with an icon ending at x 30, a
      // count may start at 34 but not at 35. This check keeps the whole count inside the row.
      EXPECT_TRUE(sceneRect(entry).contains(sceneRect(pill)));
    }
  }
}

}  // namespace
}  // namespace orbiq::shell

#include "client/shell/testing/focus_walk.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orbiq::shell::testing {
namespace {

bool workable(QAccessibleInterface* node) {
  if (node == nullptr || !node->isValid()) return false;
  const QAccessible::State state = node->state();
  if (state.disabled || state.invisible) return false;
  // A disabled Controls item does not always say so to the tree on this Qt.
  if (auto* item = qobject_cast<QQuickItem*>(node->object()); item != nullptr && !item->isEnabled()) return false;
  if (node->role() == QAccessible::EditableText) return true;
  if (node->role() == QAccessible::ScrollBar || node->actionInterface() == nullptr) return false;
  const QStringList actions = node->actionInterface()->actionNames();
  return actions.contains(QAccessibleActionInterface::pressAction()) ||
         actions.contains(QAccessibleActionInterface::toggleAction());
}

// The window's items (the content and the overlay that holds the dialogs),
// or only those inside the open modal dialog, which keeps the keyboard.
QQuickItem* keyboardScope(QQuickWindow* window) {
  QQuickItem* focused = window->activeFocusItem();
  for (QQuickItem* item = focused; item != nullptr; item = item->parentItem()) {
    if (item->inherits("QQuickPopupItem")) return item;
  }
  return window->contentItem();
}

bool inside(QAccessibleInterface* node, QQuickItem* scope) {
  auto* item = qobject_cast<QQuickItem*>(node->object());
  return item != nullptr && (item == scope || scope->isAncestorOf(item));
}

}  // namespace

std::vector<QAccessibleInterface*> workableControls(QQuickWindow* window) {
  QQuickItem* scope = keyboardScope(window);
  std::vector<QAccessibleInterface*> found;
  const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (node == nullptr) return;
    if (workable(node) && inside(node, scope)) found.push_back(node);
    for (int index = 0; index < node->childCount(); ++index) walk(node->child(index));
  };
  walk(QAccessible::queryAccessibleInterface(window));
  return found;
}

QAccessibleInterface* focusedControl(QQuickWindow* window) {
  QQuickItem* focused = window->activeFocusItem();
  for (QQuickItem* item = focused; item != nullptr; item = item->parentItem()) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
    if (workable(node)) return node;
  }
  return focused == nullptr ? nullptr : QAccessible::queryAccessibleInterface(focused);
}

std::vector<QAccessibleInterface*> tabCycle(QQuickWindow* window, bool backwards, int limit) {
  std::vector<QAccessibleInterface*> cycle;
  for (int step = 0; step < limit; ++step) {
    QTest::keyClick(window, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QAccessibleInterface* now = focusedControl(window);
    if (!cycle.empty() && now == cycle.front()) {
      std::rotate(cycle.begin(), cycle.begin() + 1, cycle.end());
      return cycle;
    }
    cycle.push_back(now);
  }
  return cycle;
}

bool tabTo(QQuickWindow* window, const QString& name) {
  for (int step = 0; step < 80; ++step) {
    QAccessibleInterface* now = focusedControl(window);
    if (now != nullptr && now->text(QAccessible::Name) == name) return true;
    QTest::keyClick(window, Qt::Key_Tab);
  }
  return false;
}

QStringList namesOf(const std::vector<QAccessibleInterface*>& nodes) {
  QStringList names;
  for (QAccessibleInterface* node : nodes) {
    names << (node == nullptr ? QStringLiteral("<nothing>")
                              : node->text(QAccessible::Name).isEmpty()
                                    ? QStringLiteral("<%1>").arg(QString::fromLatin1(node->object()->metaObject()->className()))
                                    : node->text(QAccessible::Name));
  }
  return names;
}

QStringList unnamedIndicators(QQuickItem* root) {
  QStringList unnamed;
  const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->inherits("QQuickBusyIndicator") || item->inherits("QQuickScrollBar")) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
      if (node == nullptr || node->text(QAccessible::Name).isEmpty()) {
        QString where;
        for (QQuickItem* above = item->parentItem(); above != nullptr && where.isEmpty(); above = above->parentItem()) {
          where = above->objectName();
        }
        unnamed << QStringLiteral("%1 in %2").arg(QString::fromLatin1(item->metaObject()->className()), where);
      }
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return unnamed;
}

namespace {

// The arrow group a control's item says it belongs to (a long list that is one
// Tab stop, its rows reached by the arrows); empty for a control of its own.
QString arrowGroupOf(QAccessibleInterface* control) {
  QObject* object = control->object();
  return object != nullptr ? object->property("arrowGroup").toString() : QString();
}

bool tabStop(QAccessibleInterface* control) {
  auto* item = qobject_cast<QQuickItem*>(control->object());
  return item != nullptr && item->activeFocusOnTab();
}

// From the group's Tab stop, Up to its first row, then Down to its last: the rows met.
QStringList arrowWalk(QQuickWindow* window, QAccessibleInterface* stop, int rows) {
  QStringList met;
  if (!tabTo(window, stop->text(QAccessible::Name))) return met;
  for (int step = 0; step < rows; ++step) QTest::keyClick(window, Qt::Key_Up);
  met << focusedControl(window)->text(QAccessible::Name);
  for (int step = 1; step < rows; ++step) {
    QTest::keyClick(window, Qt::Key_Down);
    met << focusedControl(window)->text(QAccessible::Name);
  }
  return met;
}

}  // namespace

void expectKeyboardReachesEveryControl(QQuickWindow* window) {
  std::vector<QAccessibleInterface*> controls;
  std::vector<std::pair<QString, std::vector<QAccessibleInterface*>>> groups;
  for (QAccessibleInterface* control : workableControls(window)) {
    const QString group = arrowGroupOf(control);
    if (group.isEmpty()) {
      controls.push_back(control);
      continue;
    }
    const auto known = std::find_if(groups.begin(), groups.end(), [&](const auto& entry) { return entry.first == group; });
    (known != groups.end() ? known->second : groups.emplace_back(group, std::vector<QAccessibleInterface*>()).second)
        .push_back(control);
    if (tabStop(control)) controls.push_back(control);
  }
  ASSERT_FALSE(controls.empty());
  std::vector<QAccessibleInterface*> forwards = tabCycle(window);
  // Read from the first control, as the tree lists them.
  const auto first = std::find(forwards.begin(), forwards.end(), controls.front());
  if (first != forwards.end()) std::rotate(forwards.begin(), first, forwards.end());
  EXPECT_EQ(namesOf(forwards).join(QStringLiteral(" → ")).toStdString(),
            namesOf(controls).join(QStringLiteral(" → ")).toStdString())
      << "Tab does not reach every control once, in reading order";
  std::vector<QAccessibleInterface*> backwards = tabCycle(window, true);
  std::reverse(backwards.begin(), backwards.end());
  const auto last = std::find(backwards.begin(), backwards.end(), controls.front());
  if (last != backwards.end()) std::rotate(backwards.begin(), last, backwards.end());
  EXPECT_EQ(namesOf(backwards).join(QStringLiteral(" → ")).toStdString(),
            namesOf(controls).join(QStringLiteral(" → ")).toStdString())
      << "Shift+Tab does not walk the same cycle back";
  for (const auto& [group, members] : groups) {
    const auto stop = std::find_if(members.begin(), members.end(), tabStop);
    ASSERT_NE(stop, members.end()) << "no row of " << group.toStdString() << " is a Tab stop";
    EXPECT_EQ(arrowWalk(window, *stop, static_cast<int>(members.size())).join(QStringLiteral(" → ")).toStdString(),
              namesOf(members).join(QStringLiteral(" → ")).toStdString())
        << "the arrows do not reach every row of " << group.toStdString() << " once, in order";
  }
}

}  // namespace orbiq::shell::testing

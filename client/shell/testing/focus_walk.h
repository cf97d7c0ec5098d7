#pragma once

// The keyboard's view of a window: what Tab reaches, in which order, and
// what a screen reader lists as a control that can be worked, to compare the
// two. Real key events on the window, the accessible tree Qt hands the AT-SPI
// bridge; no QML calls.
#include <QAccessibleInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <vector>

namespace orbiq::shell::testing {

// The accessible nodes a person works (buttons, rows, tabs, links, fields,
// check boxes, cards), enabled and showing, in the tree's order.
std::vector<QAccessibleInterface*> workableControls(QQuickWindow* window);

// The accessible node that speaks for the focused item (the item itself or
// the nearest control above it).
QAccessibleInterface* focusedControl(QQuickWindow* window);

// Presses Tab (or Shift+Tab) until the focus comes back to where it began, at
// most `limit` times; the controls it stood on, the first one last.
std::vector<QAccessibleInterface*> tabCycle(QQuickWindow* window, bool backwards = false, int limit = 80);

// Tabs until the control with that accessible name has the focus; false when
// a whole cycle goes by without it.
bool tabTo(QQuickWindow* window, const QString& name);

// Names for failure messages.
QStringList namesOf(const std::vector<QAccessibleInterface*>& nodes);

// The busy indicators and scroll bars under the item, showing or not, that a
// screen reader would meet without a name: their class names.
QStringList unnamedIndicators(QQuickItem* root);

// Fails the test unless a Tab cycle reaches every workable control exactly
// once, in the tree's order, and Shift+Tab walks the same cycle back. The rows
// of an arrow group (their items' arrowGroup) count as one stop, and from it
// Up and Down must reach each row once, in order.
void expectKeyboardReachesEveryControl(QQuickWindow* window);

}  // namespace orbiq::shell::testing

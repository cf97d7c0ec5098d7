#pragma once

// What the window tests share: the development control plane on the
// addresses the development build maps the brand hosts to, its test surface,
// finding items by their text, waiting, and pictures checked for what a
// fault would change.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "tools/control_plane/control_plane_server.h"

namespace orbiq::shell::testing {

control_plane::ServerOptions developmentServer();

// One call of the control plane's test surface ("data" of the answer); a body makes it a POST.
nlohmann::json devSurface(const std::string& caPem, const std::string& path,
                          const std::optional<nlohmann::json>& body = std::nullopt);

// The verification code the control plane mailed to the address last.
std::string mailedCode(const std::string& caPem, const std::string& email);

void forEachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit);
// The first visible item whose property has the value.
QQuickItem* visibleItem(QQuickWindow* window, const char* property, const QString& value);
bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000);
// Clicks the visible, enabled button with that text, wherever it is scrolled
// to, once the page's fade is over; a test failure when there is none.
void pressButton(QQuickWindow* window, const QString& text);
// Clicks whatever shows the text: the nearest item at or above the visible
// item with that text that has a clicked() signal (a button, a row, a
// segment), once it is enabled.
void clickShowing(QQuickWindow* window, const QString& text);
// Clicks the visible, enabled item with that object name (an icon button).
void clickNamed(QQuickWindow* window, const QString& objectName);
// The first visible item whose text starts with the prefix, or null.
QQuickItem* visibleItemStartingWith(QQuickWindow* window, const QString& prefix);
// Types into the visible field with that placeholder.
void setField(QQuickWindow* window, const QString& placeholder, const QString& text);
// Pastes the text into the visible field with that placeholder the way a
// person does: the clipboard, focus on the field, the paste keys. Returns the
// field (null, with a test failure, when there is none).
QQuickItem* pasteIntoField(QQuickWindow* window, const QString& placeholder, const QString& text);

// From the sign-in screen: registers the address with the terms accepted and
// waits for the shell (the control plane has verification off); a test
// failure when the shell does not follow.
void registerWithoutVerification(QQuickWindow* window, const QString& email);

int inkPixels(const QImage& image, const QRect& region, QColor background);
int colourDistance(QColor left, QColor right);

// The window at 920 × 640 and 760 × 560 in the theme ORBIQ_THEME names, each
// picture saved as an artifact and checked: not blank, the surface in the
// corner (dimmed under a modal dialog), "Orbiq" in the title bar, and the
// given item whole and inked. Returns to 920 × 640. arrange, when given, runs
// after each resize (say, to scroll the item into view).
void checkPicture(QQuickWindow* window, const std::string& state, QQuickItem* ink, bool dimmed = false,
                  const std::function<void()>& arrange = {});

}  // namespace orbiq::shell::testing

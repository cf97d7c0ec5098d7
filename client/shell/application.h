#pragma once

#include <QStringList>

class QQuickWindow;

namespace orbiq::shell {

// The client's start-up: styles, the long-lived services, the QML engine and
// the main window with its start-up geometry. Returns null when the engine or
// the window cannot be created.
QQuickWindow* startApplication(const QStringList& arguments);

}  // namespace orbiq::shell

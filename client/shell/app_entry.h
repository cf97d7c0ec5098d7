#pragma once

// The contract between the desktop host and the client library: the host
// starts Qt, loads app.so, looks up this one symbol and runs the event loop.

#include <QStringList>

class QWindow;

namespace orbiq::shell {

inline constexpr const char* appEntrySymbol = "orbiq_app_start";

// Starts the client inside the running QApplication with the command-line
// arguments (without the program name). Returns the main window, shown, or
// null when the window or the QML engine cannot be created. Destroying the
// window ends the application.
using AppEntry = QWindow* (*)(const QStringList& arguments);

}  // namespace orbiq::shell

// Orbiq, the desktop host: starts Qt, loads the client library from "data"
// beside the executable, and runs the event loop until the client's window is
// destroyed.
#include <QApplication>
#include <QWindow>

#include <cstdio>

#include "host/app_library.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Closing the last window must not end the process: the client decides
  // (hide to the tray, minimise); only destroying its window ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  const orbiq::host::AppLibrary library = orbiq::host::loadAppLibrary(QApplication::applicationDirPath());
  if (library.entry == nullptr) {
    std::fprintf(stderr, "Orbiq: %s\n", qPrintable(library.error));
    return 1;
  }
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  QWindow* window = library.entry(arguments);
  if (window == nullptr) {
    std::fprintf(stderr, "Orbiq: the client could not create its window\n");
    return 1;
  }
  QObject::connect(window, &QObject::destroyed, &application, [] { QCoreApplication::exit(0); });
  return QApplication::exec();
}

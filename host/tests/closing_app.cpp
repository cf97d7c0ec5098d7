// A client library whose window is destroyed a moment after start, as the
// real client's does when the user exits.
#include <QTimer>
#include <QWindow>

#include "client/shell/app_entry.h"

extern "C" Q_DECL_EXPORT QWindow* orbiq_app_start(const QStringList&) {
  auto* window = new QWindow;
  window->resize(100, 100);
  window->show();
  QTimer::singleShot(200, window, [window] { delete window; });
  return window;
}

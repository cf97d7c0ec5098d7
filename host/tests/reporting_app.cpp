// A client library that reports what the host gave it and what the running
// process looks like, into files beside the executable for the test to read:
//   start.txt     "argument <text>" per argument (UTF-8), "geometry <x> <y> <w> <h>",
//                 "screen <index>", "icon <size> ..." (the window icon's sizes),
//                 "icon-drawn <w> <h>" (the icon drawn at 32 × 32),
//                 "gnutls-setup <value>" (GNUTLS_NO_IMPLICIT_INIT as the client sees it, "unset" without it)
//   families.txt  QFontDatabase::families(), one a line, then "<count> families";
//                 rewritten on a change
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>

#include <optional>

#include "client/shell/app_entry.h"

namespace {

void writeReport(const QString& name, const QString& text) {
  QSaveFile file(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(text.toUtf8());
    file.commit();
  }
}

}  // namespace

extern "C" QWindow* orbiq_app_start(const orbiq::shell::AppStart& start) {
  QString report;
  for (const QString& argument : start.arguments) report += QStringLiteral("argument ") + argument + QLatin1Char('\n');
  const QRect geometry = start.startGeometry;
  report += QStringLiteral("geometry %1 %2 %3 %4\n")
                .arg(geometry.x())
                .arg(geometry.y())
                .arg(geometry.width())
                .arg(geometry.height());
  report += QStringLiteral("screen %1\n").arg(start.startScreen);
  report += QStringLiteral("icon");
  for (const QSize size : QGuiApplication::windowIcon().availableSizes()) report += QStringLiteral(" %1").arg(size.width());
  report += QLatin1Char('\n');
  const QPixmap drawn = QGuiApplication::windowIcon().pixmap(QSize(32, 32));
  report += QStringLiteral("icon-drawn %1 %2\n").arg(drawn.width()).arg(drawn.height());
  report += QStringLiteral("gnutls-setup %1\n")
                .arg(qEnvironmentVariableIsSet("GNUTLS_NO_IMPLICIT_INIT")
                         ? qEnvironmentVariable("GNUTLS_NO_IMPLICIT_INIT")
                         : QStringLiteral("unset"));
  writeReport(QStringLiteral("start.txt"), report);

  auto* window = new QWindow;
  window->setGeometry(geometry);
  window->show();
  // Polled rather than told: the report must show what an application that
  // merely asks sees.
  auto* poll = new QTimer(window);
  QObject::connect(poll, &QTimer::timeout, window, [last = std::optional<QStringList>()]() mutable {
    const QStringList families = QFontDatabase::families();
    if (families == last) return;
    writeReport(QStringLiteral("families.txt"),
                families.join(QLatin1Char('\n')) + QStringLiteral("\n%1 families\n").arg(families.size()));
    last = families;
  });
  poll->start(100);
  return window;
}

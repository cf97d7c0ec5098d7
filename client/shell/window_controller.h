#pragma once

#include "client/shell/tray_icon.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>

namespace orbiq::account {
class TunnelAccess;
}

namespace orbiq::shell {

// What closing the window means and how the application ends: a close request
// hides the window to the tray (or minimises it without one); "退出" disconnects
// the tunnel, removes the tray icon, shuts the services down and destroys the
// window, which ends the process with 0. QML only renders this state.
class WindowController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool quitting READ quitting NOTIFY changed)
  Q_PROPERTY(bool trayReady READ trayReady NOTIFY changed)

 public:
  struct Parts {
    std::unique_ptr<TrayIcon> tray;
    std::filesystem::path supportFolder;  // the tray icon is written here
    account::TunnelAccess* tunnel = nullptr;
    std::function<void()> shutdown;  // the services' orderly end
    QString packagedIcon = QStringLiteral(":/assets/brand/tray.ico");
  };

  WindowController(QWindow& window, Parts parts, QObject* parent = nullptr);

  bool quitting() const { return quitting_; }
  bool trayReady() const { return trayReady_; }

  // After the first frame: the icon file, then the tray. A failure is logged
  // under "tray" and the window keeps working without one.
  void setUpTray();
  Q_INVOKABLE void handleCloseRequest();
  Q_INVOKABLE void showWindow();
  Q_INVOKABLE void exitApplication();
  // The tunnel is taken down first whatever its state: a failed one may still
  // hold the kill switch, which would outlive the client.
  QCoro::Task<void> exitSequence();

 signals:
  void changed();

 private:
  QPointer<QWindow> window_;
  Parts parts_;
  bool quitting_ = false;
  bool trayReady_ = false;
};

}  // namespace orbiq::shell

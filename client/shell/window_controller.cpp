#include "client/shell/window_controller.h"

#include "client/account/account_collaborators.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "common/platform/file_replace.h"

#include <QFile>

namespace orbiq::shell {

namespace {

void logLine(std::string_view category, const std::string& line) {
  diagnostics::EventLog::instance().add(category, line);
}

}  // namespace

WindowController::WindowController(QWindow& window, Parts parts, QObject* parent)
    : QObject(parent), window_(&window), parts_(std::move(parts)) {}

void WindowController::setUpTray() {
  if (trayReady_ || !parts_.tray) return;
  try {
    QFile packaged(parts_.packagedIcon);
    if (!packaged.open(QIODevice::ReadOnly)) throw std::runtime_error("packaged tray icon missing");
    const QByteArray bytes = packaged.readAll();
    const std::filesystem::path iconFile = parts_.supportFolder / "tray.ico";
    std::filesystem::create_directories(parts_.supportFolder);
    if (!replaceFileAtomically(iconFile, bytes.toStdString(), 0644)) {
      throw std::runtime_error("tray icon not written to " + iconFile.string());
    }
    parts_.tray->setUp(QString::fromStdString(iconFile.string()), QStringLiteral("Orbiq"),
                       TrayIcon::Actions{[this] { showWindow(); }, [this] { exitApplication(); }});
    trayReady_ = true;
    emit changed();
  } catch (const std::exception& error) {
    logLine("tray", error.what());
  }
}

void WindowController::handleCloseRequest() {
  if (quitting_ || !window_) return;
  if (trayReady_) {
    window_->hide();
  } else {
    window_->showMinimized();
  }
}

void WindowController::showWindow() {
  if (!window_) return;
  if (window_->windowStates() & Qt::WindowMinimized) window_->showNormal();
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void WindowController::exitApplication() { runtime::startDetached(exitSequence()); }

QCoro::Task<void> WindowController::exitSequence() {
  if (quitting_) co_return;
  quitting_ = true;
  emit changed();
  const QPointer<WindowController> self(this);
  if (parts_.tunnel != nullptr) {
    try {
      co_await parts_.tunnel->disconnectAndWait();
    } catch (...) {
      // The exit goes on whatever the disconnect says.
    }
  }
  if (!self) co_return;
  if (parts_.tray) parts_.tray->remove();
  if (parts_.shutdown) parts_.shutdown();
  // Destroying the window ends the host's event loop with 0.
  if (window_) window_->deleteLater();
}

}  // namespace orbiq::shell

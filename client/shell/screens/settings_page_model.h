#pragma once

#include "client/shell/screens/clipboard_writer.h"

#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/update_check_action.h"

#include <QObject>
#include <QString>

#include <functional>

namespace orbiq::shell {

// The settings and diagnostics page: the switches that shape the tunnel (each
// change stored and followed by a reload), remember e-mail, the network
// repair, quitting, the update check and the diagnostics export. Results and
// failures go out as notices; the page shows them as toasts.
class SettingsPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(bool killSwitch READ killSwitch WRITE setKillSwitch NOTIFY changed)
  Q_PROPERTY(QString killSwitchSubtitle READ killSwitchSubtitle NOTIFY changed)
  Q_PROPERTY(bool blockLan READ blockLan WRITE setBlockLan NOTIFY changed)
  Q_PROPERTY(bool rememberEmail READ rememberEmail WRITE setRememberEmail NOTIFY changed)
  Q_PROPERTY(QString versionSubtitle READ versionSubtitle CONSTANT)
  Q_PROPERTY(bool quitting READ quitting NOTIFY changed)
  Q_PROPERTY(orbiq::shell::ScreenAction* restoreAction READ restoreAction CONSTANT)
  Q_PROPERTY(orbiq::shell::ScreenAction* updateAction READ updateAction CONSTANT)

 public:
  using ClipboardSink = ClipboardWriter;

  explicit SettingsPageModel(QObject* parent = nullptr);

  bool killSwitch() const;
  void setKillSwitch(bool on);
  QString killSwitchSubtitle() const;
  bool blockLan() const;
  void setBlockLan(bool on);
  bool rememberEmail() const;
  void setRememberEmail(bool on);
  QString versionSubtitle() const;
  bool quitting() const;
  ScreenAction* restoreAction() { return &restoreAction_; }
  ScreenAction* updateAction() { return &updateAction_; }

  Q_INVOKABLE void restoreNetwork();
  Q_INVOKABLE void quit();
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void copyDiagnostics();
  QString diagnosticsText() const;
  // The system clipboard unless a test gives its own.
  void setClipboardSink(ClipboardSink sink) { clipboard_ = std::move(sink); }

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);
  // The restore ended: the dialog "网络已恢复" with this text.
  void restoreReported(const QString& text);
  // A newer release was verified: the update dialog takes over.
  void releaseFound();

 private:
  void attached(ScreenServices& services) override;
  void followWindowController();
  void storeSwitch(const char* key, bool on);
  void requestReload();

  ScreenAction restoreAction_;
  UpdateCheckAction updateAction_;
  ClipboardSink clipboard_ = writeSystemClipboard;
};

}  // namespace orbiq::shell

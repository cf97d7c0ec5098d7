#pragma once

#include "client/shell/screens/screen_services.h"
#include "client/updates/release_manifest.h"
#include "client/updates/update_prompt_rules.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>

namespace orbiq::shell {

// The update dialog: the verified release it offers, its download and launch
// through the updater ("立即更新", "继续安装" once an installer is at hand after
// a failed launch), the updater's progress while that runs, and the last
// failure's text. What it shows comes from updates::updateDialogView.
class UpdateDialogModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)
  Q_PROPERTY(QString preparedNote READ preparedNote NOTIFY changed)
  Q_PROPERTY(QString forcedNote READ forcedNote NOTIFY changed)
  Q_PROPERTY(QString notes READ notes NOTIFY changed)
  Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
  Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool laterShown READ laterShown NOTIFY changed)
  Q_PROPERTY(QString installLabel READ installLabel NOTIFY changed)
  Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY changed)
  Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  explicit UpdateDialogModel(QObject* parent = nullptr);

  QString title() const;
  QString versionLine() const;
  QString preparedNote() const;  // empty when not shown
  QString forcedNote() const;
  QString notes() const;
  bool progressShown() const;
  double progressValue() const;
  QString progressText() const;
  QString errorText() const;
  bool laterShown() const;
  QString installLabel() const;
  bool buttonsEnabled() const;
  bool dismissible() const;
  bool busy() const { return busy_; }

  // Starts a fresh dialog for the updater's verified release; false when it
  // has none. While a download or launch runs the dialog keeps to it.
  Q_INVOKABLE bool offer();
  // "稍后": puts off an optional release.
  Q_INVOKABLE void later();
  // The filled button: prepares the installer unless one is at hand, then launches it.
  Q_INVOKABLE void install();

  const std::optional<updates::VerifiedRelease>& offered() const { return release_; }

 signals:
  void changed();
  // The dialog is to close: "稍后", or an optional release's installer started.
  void closeRequested();

 private:
  void attached(ScreenServices& services) override;
  updates::UpdateDialogView view() const;

  std::optional<updates::VerifiedRelease> release_;
  bool busy_ = false;
  std::optional<std::filesystem::path> installer_;
  std::optional<std::string> error_;
};

}  // namespace orbiq::shell

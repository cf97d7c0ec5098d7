#pragma once

#include "client/shell/screens/clipboard_writer.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/url_opener.h"

#include <QObject>
#include <QString>

namespace orbiq::shell {

class AppState;

// The about page: name and version, the support address (copied on a tap),
// the terms and privacy pages on the first candidate brand host (following
// every change of the hosts), and the engine's source code. What cannot be
// opened or copied goes out as a notice.
class AboutPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(QString productName READ productName CONSTANT)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(QString supportAddress READ supportAddress NOTIFY changed)
  Q_PROPERTY(bool mailRowVisible READ mailRowVisible NOTIFY changed)
  Q_PROPERTY(QString termsLink READ termsLink NOTIFY changed)
  Q_PROPERTY(QString privacyLink READ privacyLink NOTIFY changed)
  Q_PROPERTY(QString engineSourceLink READ engineSourceLink CONSTANT)
  Q_PROPERTY(QString engineLicenceSource READ engineLicenceSource CONSTANT)

 public:
  explicit AboutPageModel(QObject* parent = nullptr);

  QString productName() const { return QStringLiteral("Orbiq"); }
  QString versionText() const;
  QString supportAddress() const;
  bool mailRowVisible() const { return !supportAddress().isEmpty(); }
  QString termsLink() const;
  QString privacyLink() const;
  QString engineSourceLink() const;
  // The engine's licence as packaged, for its page.
  QString engineLicenceSource() const { return QStringLiteral(":/assets/licenses/engine-LICENSE.txt"); }

  // The address to the clipboard and the notice "邮箱已复制".
  Q_INVOKABLE void copySupportAddress();
  Q_INVOKABLE void openTerms();
  Q_INVOKABLE void openPrivacy();
  Q_INVOKABLE void openEngineSource();

  void setClipboardWriter(ClipboardWriter writer) { clipboard_ = std::move(writer); }
  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(ScreenServices& services) override;
  AppState* appState() const;
  QString siteLink(const char* path) const;
  void open(const QString& address);

  ClipboardWriter clipboard_ = writeSystemClipboard;
  UrlOpener openUrl_ = openInSystemBrowser;
};

}  // namespace orbiq::shell

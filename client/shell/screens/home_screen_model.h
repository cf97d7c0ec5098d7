#pragma once

#include "client/connection/tunnel_settings.h"
#include "client/shell/screens/property_change_notifier.h"
#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace orbiq::account {
struct Announcement;
struct Entitlement;
}
namespace orbiq::connection {
class ConfigStore;
class TunnelController;
struct Node;
namespace home {
struct NodeRow;
struct StatusLine;
}
}

namespace orbiq::shell {

// The home tab's rules: the connect button and status line for the tunnel's
// state, the failure card and its next steps, the node row, the mode card,
// the account's announcements, notices and banners, pull to refresh and the
// expiry reminder. Each property notifies on its own when its value moves and
// changed() follows any move; the page binds.
class HomeScreenModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(bool announcementShown READ announcementShown NOTIFY announcementShownChanged)
  Q_PROPERTY(QString announcementTitle READ announcementTitle NOTIFY announcementTitleChanged)
  Q_PROPERTY(QString announcementBody READ announcementBody NOTIFY announcementBodyChanged)
  Q_PROPERTY(QVariantList notices READ notices NOTIFY noticesChanged)
  Q_PROPERTY(QString clockWarning READ clockWarning NOTIFY clockWarningChanged)
  Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
  Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY buttonLabelChanged)
  Q_PROPERTY(QString buttonColour READ buttonColour NOTIFY buttonColourChanged)
  Q_PROPERTY(bool buttonAnimated READ buttonAnimated NOTIFY buttonAnimatedChanged)
  Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY buttonEnabledChanged)
  Q_PROPERTY(QString buttonAccessibleName READ buttonAccessibleName NOTIFY buttonAccessibleNameChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(QString statusRates READ statusRates NOTIFY statusRatesChanged)
  Q_PROPERTY(bool statusConnected READ statusConnected NOTIFY statusConnectedChanged)
  Q_PROPERTY(bool failureShown READ failureShown NOTIFY failureShownChanged)
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY failureMessageChanged)
  Q_PROPERTY(QVariantList failureButtons READ failureButtons NOTIFY failureButtonsChanged)
  Q_PROPERTY(QString rulesUnavailableText READ rulesUnavailableText NOTIFY rulesUnavailableTextChanged)
  Q_PROPERTY(bool nodeAutomatic READ nodeAutomatic NOTIFY nodeAutomaticChanged)
  Q_PROPERTY(QString nodeFlag READ nodeFlag NOTIFY nodeFlagChanged)
  Q_PROPERTY(QString nodeTitle READ nodeTitle NOTIFY nodeTitleChanged)
  Q_PROPERTY(QString nodeSubtitle READ nodeSubtitle NOTIFY nodeSubtitleChanged)
  Q_PROPERTY(int mode READ mode NOTIFY modeChanged)
  Q_PROPERTY(bool modeSelectable READ modeSelectable NOTIFY modeSelectableChanged)
  Q_PROPERTY(QString modeDescription READ modeDescription NOTIFY modeDescriptionChanged)
  Q_PROPERTY(bool bonusBannerShown READ bonusBannerShown NOTIFY bonusBannerShownChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
  Q_PROPERTY(orbiq::shell::ScreenAction* claimAction READ claimAction CONSTANT)

 public:
  enum Mode { Rule = static_cast<int>(connection::TunnelMode::rule), Global };
  Q_ENUM(Mode)
  enum Step { Retry, ClaimFree, OpenWebsite, ContactSupport, FixClock, OpenSystemSettings };
  Q_ENUM(Step)

  using UrlOpener = std::function<bool(const QUrl&)>;

  explicit HomeScreenModel(QObject* parent = nullptr);

  bool announcementShown() const;
  QString announcementTitle() const;
  QString announcementBody() const;
  // Each notice as {"text": ..., "icon": "data_usage" or "calendar"}.
  QVariantList notices() const;
  // Empty while the clock is close enough.
  QString clockWarning() const;
  bool offline() const;
  QString buttonLabel() const;
  // The palette's connected or failed fill, or empty for the theme's primary colour.
  QString buttonColour() const;
  bool buttonAnimated() const;
  bool buttonEnabled() const;
  QString buttonAccessibleName() const;
  QString statusText() const;
  QString statusRates() const;
  bool statusConnected() const;
  bool failureShown() const;
  QString failureMessage() const;
  // Each button as {"step": Step, "label": ...}, in the failure's order.
  QVariantList failureButtons() const;
  QString rulesUnavailableText() const;
  bool nodeAutomatic() const;
  QString nodeFlag() const;
  QString nodeTitle() const;
  QString nodeSubtitle() const;
  int mode() const;
  bool modeSelectable() const;
  QString modeDescription() const;
  bool bonusBannerShown() const;
  bool refreshing() const { return refreshing_; }
  ScreenAction* claimAction() { return &claimAction_; }

  // The connect button; does nothing while it is disabled.
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void claimFreeTime();
  Q_INVOKABLE void openWebsite();
  Q_INVOKABLE void contactSupport() { emit contactSupportRequested(); }
  // A failure-card button.
  Q_INVOKABLE void runStep(int step);
  // Stores the mode and rebuilds a running tunnel; refused while it is changing.
  Q_INVOKABLE void selectMode(int mode);
  // Hides the shown announcement until the application restarts.
  Q_INVOKABLE void dismissAnnouncement();
  // Pull to refresh: the account and a forced configuration refresh at once,
  // errors ignored; refreshFinished() once both ended.
  Q_INVOKABLE void refresh();

  // Tests open no browser.
  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

 signals:
  // Any property below moved.
  void changed();
  void announcementShownChanged();
  void announcementTitleChanged();
  void announcementBodyChanged();
  void noticesChanged();
  void clockWarningChanged();
  void offlineChanged();
  void buttonLabelChanged();
  void buttonColourChanged();
  void buttonAnimatedChanged();
  void buttonEnabledChanged();
  void buttonAccessibleNameChanged();
  void statusTextChanged();
  void statusRatesChanged();
  void statusConnectedChanged();
  void failureShownChanged();
  void failureMessageChanged();
  void failureButtonsChanged();
  void rulesUnavailableTextChanged();
  void nodeAutomaticChanged();
  void nodeFlagChanged();
  void nodeTitleChanged();
  void nodeSubtitleChanged();
  void modeChanged();
  void modeSelectableChanged();
  void modeDescriptionChanged();
  void bonusBannerShownChanged();
  void refreshingChanged();
  void contactSupportRequested();
  // The reminder dialog: its text and whether it offers the plans.
  void expiryReminderRaised(const QString& text, bool plansOffered);
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);
  void refreshFinished();

 private:
  void attached(ScreenServices& services) override;
  void raiseExpiryReminder();
  // Signals the properties whose values moved.
  void notifyChanges();
  AppState* appState() const;
  connection::ConfigStore* configs() const;
  connection::TunnelController* tunnel() const;
  connection::home::StatusLine status() const;
  connection::TunnelSettings settings() const;
  connection::TunnelState tunnelState() const;
  account::Entitlement currentEntitlement() const;
  const account::Announcement* shownAnnouncement() const;
  const connection::Node* selectedNode() const;
  QString nodeField(std::string connection::home::NodeRow::*field) const;

  std::set<std::string> dismissedAnnouncements_;
  bool refreshing_ = false;
  std::int64_t claimedMinutes_ = 0;
  ScreenAction claimAction_;
  UrlOpener openUrl_;
  PropertyChangeNotifier notifier_{*this};
};

}  // namespace orbiq::shell

#pragma once

#include "client/shell/screens/screen_action.h"
#include "client/shell/shell_rules.h"

#include "client/shell/screens/app_state_view_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace orbiq::shell {

// The signed-in shell's rules: which tabs exist (plans only where purchases are
// offered), which one shows, the sidebar's name, badge and version line, and
// the terms-update dialog once per display (a failed acceptance says why).
class MainShellModel : public AppStateViewModel {
  Q_OBJECT
  Q_PROPERTY(QObject* chat READ chatObject WRITE setChat NOTIFY changed)
  Q_PROPERTY(QObject* updates READ updatesObject WRITE setUpdates NOTIFY changed)
  // An update is required and no verified release is at hand: the blocking
  // update page stands in for everything.
  Q_PROPERTY(bool updateBlocking READ updateBlocking NOTIFY changed)
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
  Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
  Q_PROPERTY(QString siteName READ siteName NOTIFY changed)
  Q_PROPERTY(QString versionLine READ versionLineText CONSTANT)
  Q_PROPERTY(QString supportBadge READ supportBadge NOTIFY changed)
  Q_PROPERTY(bool termsUpdateDue READ termsUpdateDue NOTIFY changed)
  Q_PROPERTY(QString termsLink READ termsLink NOTIFY changed)
  Q_PROPERTY(orbiq::shell::ScreenAction* acceptTermsAction READ acceptTermsAction CONSTANT)

 public:
  enum Tab { Home = static_cast<int>(ShellTab::home), Nodes, Plans, Me };
  Q_ENUM(Tab)

  explicit MainShellModel(QObject* parent = nullptr);

  // Each tab as {"tab": Tab, "label": text, "name": "ShellTab.home"}.
  QVariantList tabs() const;
  int currentTab() const;
  QString siteName() const;
  QString versionLineText() const;
  QString supportBadge() const;
  bool termsUpdateDue() const;
  QString termsLink() const;
  ScreenAction* acceptTermsAction() { return &acceptTermsAction_; }

  Q_INVOKABLE void selectTab(int tab);
  QObject* chatObject() const;
  void setChat(QObject* chat);
  QObject* updatesObject() const;
  void setUpdates(QObject* updates);
  bool updateBlocking() const;
  // After the shell's first frame, once: the support chat started and
  // reloaded (so the unread count on "客服" is current), then the quiet update
  // check, whose release found opens the update dialog (updateOffered).
  // Failures of either are left to their own screens.
  Q_INVOKABLE void shown();
  void setUnreadCount(qint64 count);
  Q_INVOKABLE void acceptTerms();

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);
  // The quiet check on the first display found a verified release.
  void updateOffered();

 private:
  void attached(AppState& state) override;
  std::vector<ShellTab> visibleTabs() const;

  ShellTab selected_ = ShellTab::home;
  qint64 unread_ = 0;
  QPointer<QObject> chat_;
  QPointer<QObject> updates_;
  bool shown_ = false;
  bool termsAsked_ = false;  // the dialog is offered once per display of the shell
  ScreenAction acceptTermsAction_;
};

}  // namespace orbiq::shell

#pragma once

#include "client/shell/screens/clipboard_writer.h"
#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace orbiq::shell {

class AppState;

// The "我的" tab: identity, the facts of the entitlement, the invitation with
// its copy actions, the menu's unread badge and version, pulling down to
// refresh the account, and signing out.
class AccountPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(QString badgeLetter READ badgeLetter NOTIFY changed)
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(QString userNumberLine READ userNumberLine NOTIFY changed)
  Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
  Q_PROPERTY(bool inviteVisible READ inviteVisible NOTIFY changed)
  Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY changed)
  Q_PROPERTY(bool inviteLinkVisible READ inviteLinkVisible NOTIFY changed)
  Q_PROPERTY(QString supportBadge READ supportBadge NOTIFY changed)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(orbiq::shell::ScreenAction* refreshAction READ refreshAction CONSTANT)
  Q_PROPERTY(orbiq::shell::ScreenAction* signOutAction READ signOutAction CONSTANT)

 public:
  explicit AccountPageModel(QObject* parent = nullptr);

  QString badgeLetter() const;
  QString email() const;
  QString userNumberLine() const;
  // Each fact as {"label", "value"}.
  QVariantList facts() const;
  bool inviteVisible() const;
  QString inviteCode() const;
  bool inviteLinkVisible() const;
  QString supportBadge() const;
  QString versionText() const;
  ScreenAction* refreshAction() { return &refreshAction_; }
  ScreenAction* signOutAction() { return &signOutAction_; }

  // Pulling the page down; a failure comes as a notice.
  Q_INVOKABLE void refresh();
  // After the confirmation.
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void copyInviteCode();
  Q_INVOKABLE void copyInviteLink();

  void setClipboardWriter(ClipboardWriter writer) { clipboard_ = std::move(writer); }

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(ScreenServices& services) override;
  AppState* appState() const;
  const std::string* userEmail() const;

  ScreenAction refreshAction_;
  ScreenAction signOutAction_;
  ClipboardWriter clipboard_ = writeSystemClipboard;
};

}  // namespace orbiq::shell

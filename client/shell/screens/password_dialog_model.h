#pragma once

#include "client/shell/screens/app_state_view_model.h"
#include "client/shell/screens/screen_action.h"

#include <QObject>
#include <QString>

namespace orbiq::shell {

// The password change behind the dialog "修改密码": a new password shorter than
// 8 characters is refused here; otherwise both texts go to the server exactly
// as typed (the current one is the server's to check). Every outcome is a
// notice, since the dialog has closed by then.
class PasswordDialogModel : public AppStateViewModel {
  Q_OBJECT
  Q_PROPERTY(orbiq::shell::ScreenAction* changeAction READ changeAction CONSTANT)

 public:
  explicit PasswordDialogModel(QObject* parent = nullptr);

  ScreenAction* changeAction() { return &changeAction_; }

  // False when nothing was sent (refused here, or a change still runs).
  Q_INVOKABLE bool submit(const QString& currentPassword, const QString& newPassword);

 signals:
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(AppState&) override {}

  ScreenAction changeAction_;
};

}  // namespace orbiq::shell

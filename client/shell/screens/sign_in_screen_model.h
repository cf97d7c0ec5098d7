#pragma once

#include "client/shell/screens/screen_action.h"

#include "client/shell/screens/app_state_view_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace orbiq::shell {

// The sign-in screen's rules: the remembered address, the field checks, the
// forgotten-password offer and the two actions. The screen lays out and binds.
class SignInScreenModel : public AppStateViewModel {
  Q_OBJECT
  Q_PROPERTY(QString initialEmail READ initialEmail NOTIFY appStateChanged)
  Q_PROPERTY(bool rememberEmail READ rememberEmail WRITE setRememberEmail NOTIFY rememberEmailChanged)
  Q_PROPERTY(bool forgotPasswordOffered READ forgotPasswordOffered NOTIFY configurationChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY configurationChanged)
  Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(orbiq::shell::ScreenAction* signInAction READ signInAction CONSTANT)
  Q_PROPERTY(orbiq::shell::ScreenAction* forgotAction READ forgotAction CONSTANT)

 public:
  explicit SignInScreenModel(QObject* parent = nullptr);

  QString initialEmail() const;
  bool rememberEmail() const { return rememberEmail_; }
  void setRememberEmail(bool remember);
  bool forgotPasswordOffered() const;
  QString displayName() const;
  QString emailError() const { return emailError_; }
  QString passwordError() const { return passwordError_; }
  ScreenAction* signInAction() { return &signInAction_; }
  ScreenAction* forgotAction() { return &forgotAction_; }

  // Checks both fields; signs in when they pass. False when a check failed.
  Q_INVOKABLE bool signIn(const QString& email, const QString& password);
  // What the forgotten-password dialog hands back: an address that passes the
  // check starts the request; anything else is dropped without a word.
  Q_INVOKABLE bool requestPasswordReset(const QString& email);

 signals:
  void rememberEmailChanged();
  void configurationChanged();
  void fieldErrorsChanged();
  // After a successful sign-in: the screen empties its password field.
  void signedIn();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(AppState& state) override;
  bool rememberEmail_ = true;
  QString emailError_;
  QString passwordError_;
  ScreenAction signInAction_;
  ScreenAction forgotAction_;
};

}  // namespace orbiq::shell

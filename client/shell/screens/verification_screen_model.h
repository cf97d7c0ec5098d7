#pragma once

#include "client/shell/screens/screen_action.h"

#include "client/shell/screens/app_state_view_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace orbiq::shell {

// The verification screen's rules: the notice with the pending address, the
// digits-only code, the resend button with its 60-second countdown, and the
// way back to sign-in.
class VerificationScreenModel : public AppStateViewModel {
  Q_OBJECT
  Q_PROPERTY(QString sentText READ sentText NOTIFY appStateChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY appStateChanged)
  Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY countdownChanged)
  Q_PROPERTY(bool resendAvailable READ resendAvailable NOTIFY countdownChanged)
  Q_PROPERTY(orbiq::shell::ScreenAction* verifyAction READ verifyAction CONSTANT)
  Q_PROPERTY(orbiq::shell::ScreenAction* resendAction READ resendAction CONSTANT)

 public:
  static constexpr int resendWaitSeconds = 60;

  explicit VerificationScreenModel(QObject* parent = nullptr);

  // "验证码已发送至 " + the pending address + ….
  QString sentText() const;
  QString displayName() const;
  int countdown() const { return countdown_; }
  QString resendLabel() const;
  bool resendAvailable() const { return countdown_ == 0; }
  ScreenAction* verifyAction() { return &verifyAction_; }
  ScreenAction* resendAction() { return &resendAction_; }

  // What the code field keeps of typed or pasted text: digits, at most six.
  Q_INVOKABLE static QString filterCode(const QString& typed);
  Q_INVOKABLE void verify(const QString& code);
  Q_INVOKABLE bool resend();
  // The back arrow: forget the pending address and return to sign-in.
  Q_INVOKABLE void back();

  // One second of the countdown (the timer calls it; tests too).
  void tick();

 signals:
  void countdownChanged();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(AppState& state) override;
  int countdown_ = 0;
  QTimer timer_;
  ScreenAction verifyAction_;
  ScreenAction resendAction_;
};

}  // namespace orbiq::shell

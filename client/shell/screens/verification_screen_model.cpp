#include "client/shell/screens/verification_screen_model.h"

#include "client/account/account_record.h"
#include "client/account/authentication_flow.h"
#include "client/account/registration_texts.h"
#include "client/account/sign_in_state.h"
#include "client/shell/app_state.h"

namespace orbiq::shell {

VerificationScreenModel::VerificationScreenModel(QObject* parent) : AppStateViewModel(parent) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &VerificationScreenModel::tick);
  connect(&resendAction_, &ScreenAction::succeeded, this, [this] {
    countdown_ = resendWaitSeconds;
    timer_.start();
    emit countdownChanged();
    emit notice(QStringLiteral("验证码已重新发送"), false);
  });
}

void VerificationScreenModel::attached(AppState& appState) {
  connect(&appState, &AppState::pendingChanged, this, &AppStateViewModel::appStateChanged);
  connect(&appState, &AppState::accountChanged, this, &AppStateViewModel::appStateChanged);
}

QString VerificationScreenModel::sentText() const {
  const QString address = state() ? state()->pendingEmail() : QString();
  return QStringLiteral("验证码已发送至 ") + address + QStringLiteral("，请查收邮件（含垃圾邮件箱）。");
}

QString VerificationScreenModel::displayName() const {
  return QString::fromStdString(account::displayName(state() ? state()->record().publicConfig() : std::nullopt));
}

QString VerificationScreenModel::resendLabel() const {
  if (countdown_ == 0) return QStringLiteral("重新发送验证码");
  return QStringLiteral("重新发送（%1 s）").arg(countdown_);
}

QString VerificationScreenModel::filterCode(const QString& typed) {
  QString digits;
  for (const QChar character : typed) {
    if (character >= QLatin1Char('0') && character <= QLatin1Char('9')) digits.append(character);
    if (digits.size() == 6) break;
  }
  return digits;
}

void VerificationScreenModel::verify(const QString& code) {
  if (state() == nullptr) return;
  account::AuthenticationFlow& flow = state()->authentication();
  verifyAction_.run([&flow, entered = code.toStdString()] { return flow.verify(entered); });
}

bool VerificationScreenModel::resend() {
  if (state() == nullptr || countdown_ > 0) return false;
  account::AuthenticationFlow& flow = state()->authentication();
  return resendAction_.run([&flow] { return flow.resendCode(); });
}

void VerificationScreenModel::back() {
  if (state() == nullptr) return;
  state()->signIn().setPendingEmail(std::nullopt);
  state()->signIn().setStage(account::AuthStage::loggedOut);
}

void VerificationScreenModel::tick() {
  if (countdown_ == 0) return;
  if (--countdown_ == 0) timer_.stop();
  emit countdownChanged();
}

}  // namespace orbiq::shell

#include "client/shell/screens/sign_in_screen_model.h"

#include "client/account/account_record.h"
#include "client/account/authentication_flow.h"
#include "client/account/registration_texts.h"
#include "client/account/sign_in_validators.h"
#include "client/shell/app_state.h"

namespace orbiq::shell {

namespace {

}  // namespace

SignInScreenModel::SignInScreenModel(QObject* parent) : AppStateViewModel(parent) {
  connect(this, &AppStateViewModel::appStateChanged, this, &SignInScreenModel::configurationChanged);
  connect(&signInAction_, &ScreenAction::succeeded, this, &SignInScreenModel::signedIn);
  connect(&forgotAction_, &ScreenAction::succeeded, this,
          [this] { emit notice(QStringLiteral("如果该邮箱已注册，重置邮件将很快送达"), false); });
  connect(&forgotAction_, &ScreenAction::notice, this, &SignInScreenModel::notice);
}

void SignInScreenModel::attached(AppState& appState) {
  rememberEmail_ = appState.authentication().rememberEmail();
  emit rememberEmailChanged();
  connect(&appState, &AppState::accountChanged, this, &SignInScreenModel::configurationChanged);
}

QString SignInScreenModel::initialEmail() const {
  if (state() == nullptr) return {};
  return QString::fromStdString(state()->authentication().rememberedEmail().value_or(""));
}

void SignInScreenModel::setRememberEmail(bool remember) {
  if (remember == rememberEmail_) return;
  rememberEmail_ = remember;
  emit rememberEmailChanged();
}

bool SignInScreenModel::forgotPasswordOffered() const {
  return state() && state()->record().publicConfig() && state()->record().publicConfig()->emailEnabled;
}

QString SignInScreenModel::displayName() const {
  return QString::fromStdString(account::displayName(state() ? state()->record().publicConfig() : std::nullopt));
}

bool SignInScreenModel::signIn(const QString& email, const QString& password) {
  emailError_ = problemText(account::emailProblem(email.toStdString()));
  passwordError_ = problemText(account::signInPasswordProblem(password.toStdString()));
  emit fieldErrorsChanged();
  if (!emailError_.isEmpty() || !passwordError_.isEmpty() || state() == nullptr) return false;
  state()->authentication().setRememberEmail(rememberEmail_);
  account::AuthenticationFlow& flow = state()->authentication();
  return signInAction_.run([&flow, address = email.toStdString(), secret = password.toStdString()] {
    return flow.signIn(address, secret);
  });
}

bool SignInScreenModel::requestPasswordReset(const QString& email) {
  const std::string address = email.trimmed().toStdString();
  if (account::emailProblem(address) || state() == nullptr) return false;
  account::AuthenticationFlow& flow = state()->authentication();
  return forgotAction_.run([&flow, address] { return flow.forgotPassword(address); });
}

}  // namespace orbiq::shell

#include "client/account/authentication_flow.h"

#include "client/account/account_record.h"
#include "client/account/account_refresh_schedule.h"
#include "client/account/api_exception.h"
#include "client/account/control_plane_api.h"
#include "client/account/proof_of_work_solver.h"
#include "client/account/sign_in_rules.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/storage/preferences_store.h"
#include "common/text.h"

namespace orbiq::account {

namespace {

constexpr const char* rememberEmailKey = "remember_email";
constexpr const char* emailKey = "email";

void logLine(std::string_view category, const std::string& line) {
  diagnostics::EventLog::instance().add(category, line);
}

// A preference write that did not reach the disk still holds for this run; say so in the log.
void logIfUnsaved(bool saved, const char* key) {
  if (!saved) logLine("app", std::string("preference not saved: ") + key);
}

}  // namespace

AuthenticationFlow::AuthenticationFlow(ControlPlaneApi& api, SignInState& state, AccountRecord& record,
                                       AccountRefreshSchedule& schedule, ProofOfWorkSolver& solver,
                                       storage::PreferencesStore& preferences, QObject* parent)
    : QObject(parent),
      api_(api),
      state_(state),
      record_(record),
      schedule_(schedule),
      solver_(solver),
      preferences_(preferences) {
  // A start without the control plane opened the shell without that work; it
  // starts when an account refresh gets through.
  connect(&record_, &AccountRecord::cameOnline, this, [this] {
    if (state_.stage() == AuthStage::ready) startControlPlaneWork();
  });
}

std::string AuthenticationFlow::clientName() const {
  return account::clientName(deviceName_ ? deviceName_() : std::nullopt);
}

QCoro::Task<nlohmann::json> AuthenticationFlow::freshProof() {
  Challenge challenge = co_await api_.challenge();
  const std::string nonce = co_await solver_.solve(challenge);
  co_return proofMember(challenge, nonce);
}

bool AuthenticationFlow::rememberEmail() const {
  const auto value = preferences_.json(rememberEmailKey);
  return !(value && value->is_boolean()) || value->get<bool>();
}

void AuthenticationFlow::setRememberEmail(bool remember) {
  logIfUnsaved(preferences_.setJson(rememberEmailKey, remember), rememberEmailKey);
  if (!remember) logIfUnsaved(preferences_.remove(emailKey), emailKey);
}

std::optional<std::string> AuthenticationFlow::rememberedEmail() const {
  return rememberEmail() ? preferences_.text(emailKey) : std::nullopt;
}

void AuthenticationFlow::storeEmail(const std::string& email) {
  if (rememberEmail()) {
    logIfUnsaved(preferences_.setText(emailKey, email), emailKey);
  } else {
    logIfUnsaved(preferences_.remove(emailKey), emailKey);
  }
}

QCoro::Task<void> AuthenticationFlow::signIn(std::string email, std::string password) {
  const std::string name = clientName();
  const std::string address = normaliseEmail(email);
  nlohmann::json proof = co_await freshProof();
  SignInGrant grant = co_await api_.login(address, std::move(password), std::move(proof), name);
  storeEmail(address);
  co_await finishSignIn(std::move(grant));
}

QCoro::Task<void> AuthenticationFlow::finishSignIn(SignInGrant grant) {
  state_.setPendingUser(grant.user);
  if (!grant.user || grant.user->emailVerified) {
    co_await record_.refreshAccount();
    enterSignedInState();
  } else {
    state_.setPendingEmail(grant.user->email);
    state_.setStage(AuthStage::needsVerify);
  }
}

QCoro::Task<void> AuthenticationFlow::registerAccount(std::string email, std::string inviteCode,
                                                      std::string password) {
  if (!record_.publicConfig()) co_await record_.loadPublicConfig();  // failures are logged there
  RegistrationForm form;
  form.email = normaliseEmail(email);
  form.password = password;
  form.inviteCode = std::string(trimWhiteSpace(inviteCode));
  form.termsVersion = record_.publicConfig() ? record_.publicConfig()->termsVersion.value_or("") : "";
  const std::string address = form.email;
  nlohmann::json proof = co_await freshProof();
  co_await api_.registerAccount(std::move(form), std::move(proof));
  storeEmail(address);
  if (record_.publicConfig() && !record_.publicConfig()->requireEmailVerify) {
    co_await signIn(address, std::move(password));
    co_return;
  }
  state_.setPendingEmail(address);
  state_.setStage(AuthStage::needsVerify);
}

QCoro::Task<void> AuthenticationFlow::verify(std::string code) {
  if (!isVerificationCodeComplete(code)) throw InputError(std::string(incompleteCodeMessage));
  if (!state_.pendingEmail()) throw ApiException(0, "invalid_argument", "请重新注册或登录");
  SignInGrant grant = co_await api_.verifyEmail(*state_.pendingEmail(), std::move(code), clientName());
  state_.setPendingUser(grant.user);
  co_await record_.refreshAccount();
  enterSignedInState();
}

QCoro::Task<void> AuthenticationFlow::resendCode() {
  if (co_await api_.hasSession()) {
    co_await api_.resendCodeSignedIn();
  } else if (state_.pendingEmail()) {
    const std::string address = *state_.pendingEmail();
    nlohmann::json proof = co_await freshProof();
    co_await api_.resendCode(address, std::move(proof));
  }
}

QCoro::Task<void> AuthenticationFlow::forgotPassword(std::string email) {
  const std::string address = normaliseEmail(email);
  nlohmann::json proof = co_await freshProof();
  co_await api_.forgotPassword(address, std::move(proof));
}

QCoro::Task<void> AuthenticationFlow::acceptTerms() {
  std::optional<std::string> version;
  if (record_.publicConfig()) version = record_.publicConfig()->termsVersion;
  if (!version && state_.pendingUser()) version = state_.pendingUser()->termsVersion;
  if (!version) co_return;
  co_await api_.acceptTerms(*version);
  co_await record_.refreshAccount();
}

QCoro::Task<void> AuthenticationFlow::signOut() {
  co_await leaveTheTunnel();
  try {
    co_await api_.logout();
  } catch (const std::exception& error) {
    logLine("auth", std::string("logout failed: ") + error.what());  // not shown: the user is signed out anyway
  }
  co_await api_.clearSession();
  localSignOut();
}

QCoro::Task<void> AuthenticationFlow::sessionLost() {
  if (state_.stage() == AuthStage::loggedOut) co_return;
  logLine("app", "session lost");
  co_await leaveTheTunnel();
  localSignOut();
}

QCoro::Task<void> AuthenticationFlow::leaveTheTunnel() {
  // Whatever the state: a tunnel that failed under the kill switch still
  // blocks the machine until the helper is told to stop.
  if (collaborators_.tunnel != nullptr) co_await collaborators_.tunnel->disconnectAndWait();
}

void AuthenticationFlow::localSignOut() {
  schedule_.stop();
  record_.forgetAccount();
  state_.setPendingUser(std::nullopt);
  if (collaborators_.chat != nullptr) collaborators_.chat->reset();
  if (collaborators_.configuration != nullptr) collaborators_.configuration->clear();
  logIfUnsaved(preferences_.remove("node_sel"), "node_sel");
  logIfUnsaved(preferences_.remove("reminded_expiry"), "reminded_expiry");
  state_.setStage(AuthStage::loggedOut);
}

void AuthenticationFlow::enterSignedInState() {
  const auto& user = state_.pendingUser();
  if (user && !user->emailVerified) {
    state_.setPendingEmail(user->email);
    state_.setStage(AuthStage::needsVerify);
    return;
  }
  state_.setStage(AuthStage::ready);
  schedule_.start();
  startControlPlaneWork();
}

void AuthenticationFlow::startControlPlaneWork() {
  if (collaborators_.configuration != nullptr) {
    runtime::startDetached(collaborators_.configuration->refreshConfiguration(false));
    collaborators_.configuration->startRefreshTimer();
  }
  if (collaborators_.updates != nullptr) runtime::startDetached(collaborators_.updates->check());
}

}  // namespace orbiq::account

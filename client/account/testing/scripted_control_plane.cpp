#include "client/account/testing/scripted_control_plane.h"

namespace orbiq::account::testing {

// Members are returned as copies: QCoro's co_return moves from any lvalue it is given.

void ScriptedControlPlane::record(const std::string& operation, const std::string& detail) {
  calls_.push_back(detail.empty() ? operation : operation + " " + detail);
  if (const auto failure = failures.find(operation); failure != failures.end()) throw failure->second;
}

QCoro::Task<Challenge> ScriptedControlPlane::challenge() {
  record("challenge");
  co_return Challenge{"challenge-" + std::to_string(++challenges_), difficulty};
}

QCoro::Task<SignInGrant> ScriptedControlPlane::login(std::string email, std::string password, nlohmann::json proof,
                                                     std::string clientName) {
  record("login", email + " " + password + " " + clientName);
  proofs.push_back(std::move(proof));
  session = true;
  co_return SignInGrant{"access", "refresh", std::nullopt, grantUser};
}

QCoro::Task<void> ScriptedControlPlane::registerAccount(RegistrationForm form, nlohmann::json proof) {
  record("register", form.email);
  proofs.push_back(std::move(proof));
  lastRegistration = std::move(form);
  co_return;
}

QCoro::Task<SignInGrant> ScriptedControlPlane::verifyEmail(std::string email, std::string code,
                                                           std::string clientName) {
  record("verify", email + " " + code + " " + clientName);
  session = true;
  co_return SignInGrant{"access", "refresh", std::nullopt, grantUser};
}

QCoro::Task<void> ScriptedControlPlane::resendCodeSignedIn() {
  record("resend signed in");
  co_return;
}

QCoro::Task<void> ScriptedControlPlane::resendCode(std::string email, nlohmann::json proof) {
  record("resend", email);
  proofs.push_back(std::move(proof));
  co_return;
}

QCoro::Task<void> ScriptedControlPlane::forgotPassword(std::string email, nlohmann::json proof) {
  record("forgot", email);
  proofs.push_back(std::move(proof));
  co_return;
}

QCoro::Task<void> ScriptedControlPlane::logout() {
  record("logout");
  co_return;
}

QCoro::Task<std::optional<UserRecord>> ScriptedControlPlane::currentUser() {
  record("current user");
  co_return std::optional<UserRecord>(currentUserRecord);
}

QCoro::Task<void> ScriptedControlPlane::acceptTerms(std::string termsVersion) {
  record("accept terms", termsVersion);
  co_return;
}

QCoro::Task<bool> ScriptedControlPlane::hasSession() { co_return session; }

QCoro::Task<void> ScriptedControlPlane::clearSession() {
  record("clear session");
  session = false;
  co_return;
}

QCoro::Task<PublicConfig> ScriptedControlPlane::publicConfig() {
  record("public config");
  co_return PublicConfig(publicConfigDocument);
}

QCoro::Task<AccountDocument> ScriptedControlPlane::account() {
  record("account");
  co_return AccountDocument(accountDocument);
}

QCoro::Task<FreeTimeClaim> ScriptedControlPlane::claimFreeTime(std::string idempotencyKey) {
  record("claim");
  idempotencyKeys.push_back(std::move(idempotencyKey));
  co_return FreeTimeClaim{};
}

QCoro::Task<Catalogue> ScriptedControlPlane::catalogue() {
  record("catalogue");
  co_return Catalogue(catalogueDocument);
}

QCoro::Task<nlohmann::json> ScriptedControlPlane::purchase(std::string itemId, std::string idempotencyKey) {
  record("purchase", itemId);
  idempotencyKeys.push_back(std::move(idempotencyKey));
  co_return nlohmann::json{{"order_id", "o1"}};
}

QCoro::Task<std::vector<SignedInDevice>> ScriptedControlPlane::signedInDevices() {
  record("devices");
  co_return std::vector<SignedInDevice>(devices);
}

QCoro::Task<void> ScriptedControlPlane::removeDevice(std::string sessionId) {
  record("remove device", sessionId);
  co_return;
}

QCoro::Task<void> ScriptedControlPlane::changePassword(std::string oldPassword, std::string newPassword) {
  record("change password", oldPassword + " " + newPassword);
  co_return;
}

QCoro::Task<void> RecordingCollaborators::disconnectAndWait() {
  calls_.push_back("tunnel.disconnect");
  connected = false;
  co_return;
}

void RecordingCollaborators::accountRefreshed(const AccountDocument&) { calls_.push_back("tunnel.account"); }

void RecordingCollaborators::accountRefreshFailed(const ApiException& error) {
  calls_.push_back("tunnel.failure " + error.code());
}

QCoro::Task<void> RecordingCollaborators::refreshConfiguration(bool forced) {
  calls_.push_back(forced ? "configuration.refresh forced" : "configuration.refresh");
  co_return;
}

QCoro::Task<void> RecordingCollaborators::check() {
  calls_.push_back("updates.check");
  co_return;
}

}  // namespace orbiq::account::testing

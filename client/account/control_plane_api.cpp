#include "client/account/control_plane_api.h"

#include "client/account/api_client.h"
#include "client/account/api_request_rules.h"

namespace orbiq::account {

namespace {

constexpr bool noAuth = false;

}  // namespace

ControlPlaneApi::ControlPlaneApi(ApiClient& client, std::string channel)
    : client_(&client), channel_(std::move(channel)) {}

QCoro::Task<Challenge> ControlPlaneApi::challenge() {
  const nlohmann::json data = co_await client_->get("/auth/challenge", noAuth);
  co_return parseChallenge(data);
}

QCoro::Task<SignInGrant> ControlPlaneApi::acceptGrant(nlohmann::json data) {
  const std::optional<TokenGrant> tokens = TokenGrant::fromData(data);
  if (!tokens) throw badResponse(200);
  // The user is read before anything is saved: an unusable grant saves nothing.
  SignInGrant grant{tokens->accessToken, tokens->refreshToken, tokens->accessExpiresAt,
                    data.contains("user") ? parseUserRecord(data.at("user")) : std::nullopt};
  co_await client_->saveTokens(*tokens);
  co_return grant;
}

QCoro::Task<SignInGrant> ControlPlaneApi::login(std::string email, std::string password, nlohmann::json proof,
                                                std::string clientName) {
  nlohmann::json body{{"email", std::move(email)},
                      {"password", std::move(password)},
                      {"pow", std::move(proof)},
                      {"client_name", std::move(clientName)}};
  nlohmann::json data = co_await client_->post("/auth/login", std::move(body), noAuth);
  co_return co_await acceptGrant(std::move(data));
}

QCoro::Task<void> ControlPlaneApi::registerAccount(RegistrationForm form, nlohmann::json proof) {
  nlohmann::json body{{"email", std::move(form.email)}, {"password", std::move(form.password)}};
  if (!form.inviteCode.empty()) body["invite_code"] = std::move(form.inviteCode);
  body["accept_terms"] = true;
  body["terms_version"] = std::move(form.termsVersion);
  body["pow"] = std::move(proof);
  co_await client_->post("/auth/register", std::move(body), noAuth);
}

QCoro::Task<SignInGrant> ControlPlaneApi::verifyEmail(std::string email, std::string code, std::string clientName) {
  nlohmann::json body{{"email", std::move(email)}, {"code", std::move(code)}, {"client_name", std::move(clientName)}};
  nlohmann::json data = co_await client_->post("/auth/verify-email", std::move(body), noAuth);
  co_return co_await acceptGrant(std::move(data));
}

QCoro::Task<void> ControlPlaneApi::resendCodeSignedIn() { co_await client_->post("/auth/resend-code"); }

QCoro::Task<void> ControlPlaneApi::resendCode(std::string email, nlohmann::json proof) {
  nlohmann::json body{{"email", std::move(email)}, {"pow", std::move(proof)}};
  co_await client_->post("/auth/resend-code", std::move(body), noAuth);
}

QCoro::Task<void> ControlPlaneApi::forgotPassword(std::string email, nlohmann::json proof) {
  nlohmann::json body{{"email", std::move(email)}, {"pow", std::move(proof)}};
  co_await client_->post("/auth/password/forgot", std::move(body), noAuth);
}

QCoro::Task<void> ControlPlaneApi::logout() { co_await client_->post("/auth/logout"); }

QCoro::Task<std::optional<UserRecord>> ControlPlaneApi::currentUser() {
  const nlohmann::json data = co_await client_->get("/auth/me");
  if (!data.is_object() || !data.contains("user")) co_return std::nullopt;
  co_return parseUserRecord(data.at("user"));
}

QCoro::Task<void> ControlPlaneApi::acceptTerms(std::string termsVersion) {
  nlohmann::json body{{"terms_version", std::move(termsVersion)}};
  co_await client_->post("/auth/accept-terms", std::move(body));
}

QCoro::Task<bool> ControlPlaneApi::hasSession() { co_return co_await client_->hasSession(); }

QCoro::Task<void> ControlPlaneApi::clearSession() { co_await client_->clearSession(); }

QCoro::Task<PublicConfig> ControlPlaneApi::publicConfig() {
  std::vector<std::pair<std::string, std::string>> query{{"platform", std::string(clientPlatform)}};
  if (channel_ == "store") query.emplace_back("channel", "store");
  const nlohmann::json data = co_await client_->get("/public/config", noAuth, std::move(query));
  co_return parsePublicConfig(data);
}

QCoro::Task<AccountDocument> ControlPlaneApi::account() {
  const nlohmann::json data = co_await client_->get("/me");
  co_return parseAccountDocument(data);
}

QCoro::Task<FreeTimeClaim> ControlPlaneApi::claimFreeTime(std::string idempotencyKey) {
  const nlohmann::json data =
      co_await client_->post("/free/claim", nlohmann::json::object(), true, std::move(idempotencyKey));
  co_return parseFreeTimeClaim(data);
}

QCoro::Task<Catalogue> ControlPlaneApi::catalogue() {
  const nlohmann::json data = co_await client_->get("/plans");
  co_return parseCatalogue(data);
}

QCoro::Task<nlohmann::json> ControlPlaneApi::purchase(std::string itemId, std::string idempotencyKey) {
  const std::string path = "/plans/" + percentEncodeComponent(itemId) + "/purchase";
  co_return co_await client_->post(path, nlohmann::json::object(), true, std::move(idempotencyKey));
}

QCoro::Task<std::vector<SignedInDevice>> ControlPlaneApi::signedInDevices() {
  const nlohmann::json data = co_await client_->get("/auth/sessions");
  co_return parseSignedInDevices(data);
}

QCoro::Task<void> ControlPlaneApi::removeDevice(std::string sessionId) {
  co_await client_->remove("/auth/sessions/" + percentEncodeComponent(sessionId));
}

QCoro::Task<void> ControlPlaneApi::changePassword(std::string oldPassword, std::string newPassword) {
  nlohmann::json body{{"old_password", std::move(oldPassword)}, {"new_password", std::move(newPassword)}};
  co_await client_->post("/auth/password/change", std::move(body));
}

}  // namespace orbiq::account

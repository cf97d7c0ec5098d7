#include "client/connection/testing/signed_in_account.h"

#include "client/account/sign_in_rules.h"
#include "client/account/testing/dev_surface.h"
#include "client/testing/run_task.h"
#include "common/base64.h"

#include <stdexcept>

namespace orbiq::connection::testing {

using nlohmann::json;
using testing_support::runTask;

SignedInAccount::SignedInAccount() : address_(account::testing::privateLoopbackAddress()) {
  const std::filesystem::path folder(folder_.path().toStdString());
  server_ = std::make_unique<control_plane::ControlPlaneServer>(control_plane::ServerOptions{
      folder / "server", {control_plane::ListenAddress{address_, 443}}, {std::string(brandHost)}});
  connectClient(server_->caCertificatePem());
}

SignedInAccount::SignedInAccount(std::string address, const std::string& caCertificatePem)
    : address_(std::move(address)) {
  connectClient(caCertificatePem);
}

void SignedInAccount::connectClient(const std::string& caCertificatePem) {
  const std::filesystem::path folder(folder_.path().toStdString());
  resolver_->add(std::string(brandHost), {*IpAddress::parse(address_)});
  account::HttpsClientSettings settings;
  settings.trustedRootsPem = caCertificatePem;
  settings.connectLimit = std::chrono::seconds(5);
  http_ = std::make_unique<account::HttpsClient>(resolver_, settings);
  secrets_ = std::make_unique<storage::SecureStore>(QStringLiteral("OrbiqTest"), folder / "secrets.json");
  secrets_->useOwnerOnlyFile();
  api_ = std::make_unique<account::ApiClient>(
      *http_, hosts_, *secrets_, account::ApiClientSettings{"direct", std::chrono::seconds(10), std::chrono::seconds(10)});
  api_->setDeviceId("0123456789abcdef0123456789abcdef");
  controlPlane_ = std::make_unique<account::ControlPlaneApi>(*api_);
}

SignedInAccount::~SignedInAccount() {
  controlPlane_.reset();
  api_.reset();
  http_.reset();
  server_.reset();
}

json SignedInAccount::dev(const std::string& method, const std::string& path, const json& body) {
  return account::testing::devSurfaceCall(*http_, brandHost, method, path, body);
}

void SignedInAccount::signIn() {
  const json settings = dev("POST", "/__dev/settings", {{"pow_difficulty", 0}, {"require_email_verify", false}});
  const std::string terms = settings.value("terms_version", "");
  // At difficulty 0 the nonce "0" always works.
  const account::Challenge forRegistration = runTask(controlPlane_->challenge());
  runTask(controlPlane_->registerAccount(account::RegistrationForm{email, "password1", "", terms},
                                         account::proofMember(forRegistration, "0")));
  const account::Challenge forSignIn = runTask(controlPlane_->challenge());
  runTask(controlPlane_->login(email, "password1", account::proofMember(forSignIn, "0"), "end-to-end"));
  if (!runTask(controlPlane_->hasSession())) throw std::runtime_error("signed in without a session");
}

void SignedInAccount::grantPlan(int days) { dev("POST", "/__dev/accounts/plan", {{"email", email}, {"days", days}}); }

void SignedInAccount::serveNodes(const std::vector<std::string>& servers, int port) {
  json nodes = json::array();
  for (std::size_t index = 0; index < servers.size(); ++index) {
    const std::string id = "n" + std::to_string(index + 1);
    nodes.push_back({{"id", id},
                     {"name", id},
                     {"region", "JP"},
                     {"group_id", "asia"},
                     {"server", servers[index]},
                     {"port", port},
                     {"method", "2022-blake3-aes-256-gcm"},
                     {"password", base64Encode(std::string(32, static_cast<char>('a' + index % 26)))}});
  }
  dev("POST", "/__dev/nodes", {{"nodes", nodes}, {"groups", json::array({{{"id", "asia"}, {"name", "亚洲"}}})}});
}

void SignedInAccount::shiftServerClock(long long seconds) {
  dev("POST", "/__dev/clock", {{"offset_seconds", seconds}});
}

}  // namespace orbiq::connection::testing

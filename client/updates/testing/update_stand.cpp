#include "client/updates/testing/update_stand.h"

#include "client/account/testing/dev_surface.h"
#include "client/updates/development_release_key.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "client/testing/run_task.h"

namespace orbiq::updates::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view brandHosts[] = {brandHost};

std::filesystem::path pathOf(const QTemporaryDir& folder, const char* name) {
  return std::filesystem::path(folder.path().toStdString()) / name;
}

account::HttpsClientSettings trusting(const std::string& pem) {
  account::HttpsClientSettings settings;
  settings.trustedRootsPem = pem;
  settings.connectLimit = 5s;
  return settings;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity(status.st_dev, status.st_ino);
}

QCoro::Task<void> AcceptingVerifier::verifyInstaller(std::string path, std::string sha256) {
  std::optional<FileIdentity> file = fileIdentity(path);
  calls.push_back(Call{std::move(path), std::move(sha256), file});
  co_return;
}

UpdateStand::UpdateStand()
    : address_(account::testing::privateLoopbackAddress()),
      server_(control_plane::ServerOptions{pathOf(home_, "control-plane"),
                                           {control_plane::ListenAddress{address_, 443}},
                                           {brandHost}}),
      resolver_(std::make_shared<account::FixedResolver>()),
      http_(resolver_, trusting(server_.caCertificatePem())),
      hosts_(brandHosts),
      secrets_(QStringLiteral("OrbiqUpdateTest"), pathOf(home_, "secrets.json")),
      api_(http_, hosts_, secrets_, account::ApiClientSettings{"direct", 5s, 5s}),
      preferences_(storage::PreferencesStore::load(home_.filePath("settings.ini"))) {
  resolver_->add(brandHost, {*IpAddress::parse(address_)});
  secrets_.useOwnerOnlyFile();
  release({{"manifest", "valid"}});
}

UpdateStand::~UpdateStand() { http_.shutdown(); }

UpdateService& UpdateStand::service(InstallerVerifier* verifier, UpdateService::Launch launch,
                                    std::chrono::milliseconds chunkLimit) {
  if (!service_) {
    // The key is the one the control plane keeps in its state folder, as the development build reads it.
    std::optional<ReleaseKey> key = readDevelopmentReleaseKey(stateFolder());
    EXPECT_TRUE(key.has_value());
    UpdateSettings settings{key.value_or(builtInReleaseKey()), updatesFolder()};
    settings.chunkLimit = chunkLimit;
    service_ = std::make_unique<UpdateService>(
        UpdateServices{api_, hosts_, *preferences_, verifier != nullptr ? *verifier : accepting_}, std::move(settings),
        UpdateService::Clock{}, std::move(launch));
    QObject::connect(service_.get(), &UpdateService::changed, [this] {
      const std::optional<double> last = progressSeen_.empty() ? std::nullopt : progressSeen_.back();
      if (last != service_->progress()) progressSeen_.push_back(service_->progress());
    });
  }
  return *service_;
}

nlohmann::json UpdateStand::dev(const std::string& method, const std::string& path, const nlohmann::json& body) {
  return account::testing::devSurfaceCall(http_, brandHost, method, path, body);
}

nlohmann::json UpdateStand::release(const nlohmann::json& settings) { return dev("POST", "/__dev/release", settings); }

std::vector<nlohmann::json> UpdateStand::requestsFor(const std::string& path) {
  std::vector<nlohmann::json> found;
  const nlohmann::json log = dev("GET", "/__dev/log");
  for (const nlohmann::json& request : log["requests"]) {
    if (request["path"] == path) found.push_back(request);
  }
  return found;
}

VerifiedRelease UpdateStand::verifiedRelease() {
  std::optional<VerifiedRelease> release = testing_support::runTask(service().checkForRelease());
  if (!release) {
    ADD_FAILURE() << "no verified release: " << service().statusMessage().value_or("-");
    throw std::runtime_error("no verified release");
  }
  return std::move(*release);
}

std::filesystem::path UpdateStand::stateFolder() const { return pathOf(home_, "control-plane"); }

std::filesystem::path UpdateStand::updatesFolder() const { return pathOf(home_, "support") / "updates"; }

}  // namespace orbiq::updates::testing

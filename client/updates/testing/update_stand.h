#pragma once

#include "client/account/api_client.h"
#include "client/account/brand_host_list.h"
#include "client/account/transport/https_client.h"
#include "client/storage/preferences_store.h"
#include "client/storage/secure_store.h"
#include "client/updates/update_service.h"
#include "tools/control_plane/control_plane_server.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::updates::testing {

inline constexpr const char* brandHost = "api.brand.test";

// Device and inode: which file a path names.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
std::optional<FileIdentity> fileIdentity(const std::string& path);

// A helper that confirms every installer and notes what it was asked.
class AcceptingVerifier : public InstallerVerifier {
 public:
  struct Call {
    std::string path;
    std::string sha256;
    std::optional<FileIdentity> file;  // what the path named when asked
  };
  QCoro::Task<void> verifyInstaller(std::string path, std::string sha256) override;
  std::vector<Call> calls;
};

// The updater against a development control plane of its own (one brand
// host on a private loopback address, port 443) with a release published,
// trusting its CA and its release key as the development build does.
class UpdateStand {
 public:
  UpdateStand();
  ~UpdateStand();

  // The service, made on first use with that verifier and launch (the real
  // ones when none are given).
  UpdateService& service(InstallerVerifier* verifier = nullptr, UpdateService::Launch launch = {},
                          std::chrono::milliseconds chunkLimit = std::chrono::seconds(20));

  // A call of the control plane's test surface: its "data".
  nlohmann::json dev(const std::string& method, const std::string& path,
                     const nlohmann::json& body = nlohmann::json::object());
  // POST /__dev/release: the switches and the installer's "size" and "sha256".
  nlohmann::json release(const nlohmann::json& settings = nlohmann::json::object());
  // The requests the server received for a path, oldest first.
  std::vector<nlohmann::json> requestsFor(const std::string& path);
  // The release checked and verified; fails the test when it is not.
  VerifiedRelease verifiedRelease();

  // What another HTTPS client needs to reach the same server: the authority to trust and the address.
  std::string caCertificatePem() const { return server_.caCertificatePem(); }
  const std::string& address() const { return address_; }
  std::filesystem::path stateFolder() const;
  std::filesystem::path updatesFolder() const;
  storage::PreferencesStore& preferences() { return *preferences_; }
  account::ApiClient& api() { return api_; }
  AcceptingVerifier& acceptingVerifier() { return accepting_; }
  // Every change of the service's progress, in order (none included, but not before the first value).
  const std::vector<std::optional<double>>& progressSeen() const { return progressSeen_; }

 private:
  QTemporaryDir home_;
  std::string address_;
  control_plane::ControlPlaneServer server_;
  std::shared_ptr<account::FixedResolver> resolver_;
  account::HttpsClient http_;
  account::BrandHostList hosts_;
  storage::SecureStore secrets_;
  account::ApiClient api_;
  std::unique_ptr<storage::PreferencesStore> preferences_;
  AcceptingVerifier accepting_;
  std::vector<std::optional<double>> progressSeen_;
  std::unique_ptr<UpdateService> service_;
};

}  // namespace orbiq::updates::testing

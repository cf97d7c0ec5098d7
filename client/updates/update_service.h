#pragma once

#include "client/account/account_collaborators.h"
#include "client/updates/app_version.h"
#include "client/updates/installer_verifier.h"
#include "client/updates/release_key.h"
#include "client/updates/release_manifest.h"

#include <QObject>
#include <QCoroTask>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::account {
class ApiClient;
class BrandHostList;
}
namespace orbiq::platform {
class OpenedProgram;
}
namespace orbiq::storage {
class PreferencesStore;
}

namespace orbiq::updates {

// The minimum version an "upgrade_required" answer sets: every release is older.
inline constexpr std::string_view upgradeRequiredVersion = "999999.0.0";

// The long-lived services the updater works with; all outlive it.
struct UpdateServices {
  account::ApiClient& api;
  account::BrandHostList& hosts;
  storage::PreferencesStore& preferences;  // keeps "max_manifest"
  InstallerVerifier& verifier;             // the helper's "verify-installer"
};

struct UpdateSettings {
  ReleaseKey key;
  std::filesystem::path folder;  // the "updates" folder under the application-support folder
  AppVersion currentVersion = AppVersion::parse("2.0.0");
  std::string platform = "windows";
  std::chrono::milliseconds chunkLimit{20000};  // the longest pause inside an installer download
};

// Self-update: the signed release manifest check with its state (the last
// verified release, the minimum version, the outcome's message), and the
// installer's download, check and launch with their progress. Lives on the
// UI thread for the whole process; changed() follows every change of state.
class UpdateService : public QObject, public account::UpdateAccess {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Starts the checked installer, from the very file the helper checked, without waiting for it.
  using Launch = std::function<void(const platform::OpenedProgram& installer)>;

  UpdateService(UpdateServices services, UpdateSettings settings, Clock clock = {}, Launch launch = {},
                QObject* parent = nullptr);

  // Fetches and checks the manifest. None when no release is published or the
  // manifest was refused (the status message then says why). Errors of the
  // request other than 404 reach the caller.
  QCoro::Task<std::optional<VerifiedRelease>> checkForRelease();
  // The same for the account side, which only needs the state.
  QCoro::Task<void> check() override;
  // Unparsable text counts as none.
  void setMinimumVersion(std::optional<std::string> version) override;

  const std::optional<VerifiedRelease>& release() const { return release_; }
  const std::optional<AppVersion>& minimumVersion() const { return minimumVersion_; }
  const std::optional<std::string>& statusMessage() const { return statusMessage_; }
  // None, or the fraction of the installer received; 1.0 while it is checked and started.
  std::optional<double> progress() const { return progress_; }
  const AppVersion& currentVersion() const { return settings_.currentVersion; }
  // A verified release is forced, or the running version is below the minimum.
  bool updateRequired() const;

  // The release's installer in the updates folder, downloaded when no valid
  // one is there. Fails with UpdateError.
  QCoro::Task<std::filesystem::path> prepareInstaller(VerifiedRelease release);
  // The installer is opened once; the helper checks the SHA-256 of that open
  // file (60 s at most), then it is started from it. Fails with the helper's
  // TunnelException or the opening's or start's std::system_error.
  QCoro::Task<void> launchInstaller(std::filesystem::path installer, VerifiedRelease release);

 signals:
  void changed();

 private:
  std::optional<AppVersion> highestAccepted() const;
  void rememberAccepted(const AppVersion& version);
  void setProgress(std::optional<double> progress);

  UpdateServices services_;
  UpdateSettings settings_;
  Clock clock_;
  Launch launch_;
  std::optional<VerifiedRelease> release_;
  std::optional<AppVersion> minimumVersion_;
  std::optional<std::string> statusMessage_;
  std::optional<double> progress_;
};

}  // namespace orbiq::updates

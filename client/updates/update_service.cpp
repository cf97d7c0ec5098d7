#include "client/updates/update_service.h"

#include "client/account/api_client.h"
#include "client/account/brand_host_list.h"
#include "client/diagnostics/event_log.h"
#include "client/platform/detached_program.h"
#include "client/storage/preferences_store.h"
#include "client/updates/installer_download.h"

#include <QPointer>

#include <exception>

namespace orbiq::updates {

namespace {

constexpr const char* releasePath = "/client/releases/latest";
constexpr const char* highestAcceptedKey = "max_manifest";
constexpr const char* nothingNewer = "已是最新版本";

void logLine(const std::string& line) { diagnostics::EventLog::instance().add("update", line); }

}  // namespace

UpdateService::UpdateService(UpdateServices services, UpdateSettings settings, Clock clock, Launch launch,
                             QObject* parent)
    : QObject(parent),
      services_(services),
      settings_(std::move(settings)),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      launch_(launch ? std::move(launch) : [](const platform::OpenedProgram& installer) {
        platform::startDetachedProgram(installer);
      }) {}

QCoro::Task<std::optional<VerifiedRelease>> UpdateService::checkForRelease() {
  QPointer<UpdateService> self(this);
  if (statusMessage_) {
    statusMessage_.reset();
    emit changed();
  }
  std::optional<ReleaseEnvelope> envelope;
  try {
    const std::vector<std::pair<std::string, std::string>> query{{"platform", settings_.platform}};
    const nlohmann::json data = co_await services_.api.get(releasePath, false, query);
    envelope = ReleaseEnvelope::fromJson(data);
  } catch (const account::ApiException& error) {
    if (error.status() != 404) throw;
  }
  if (!self) co_return std::nullopt;
  if (!envelope) {
    release_.reset();
    statusMessage_ = nothingNewer;
    emit changed();
    co_return std::nullopt;
  }

  const ManifestContext context{services_.hosts.candidateSet(), settings_.platform, settings_.currentVersion,
                                highestAccepted(),           minimumVersion_,    clock_()};
  try {
    VerifiedRelease release = verifyManifest(*envelope, settings_.key, context);
    rememberAccepted(release.version);
    logLine("verified " + release.version.text() + " forced=" + (release.forced ? "true" : "false"));
    release_ = std::move(release);
  } catch (const ManifestException& rejection) {
    logLine("manifest rejected: " + std::string(rejectionName(rejection.rejection())));
    release_.reset();
    statusMessage_ = std::string(rejection.message());
  }
  emit changed();
  co_return std::optional<VerifiedRelease>(release_);
}

QCoro::Task<void> UpdateService::check() { co_await checkForRelease(); }

void UpdateService::setMinimumVersion(std::optional<std::string> version) {
  minimumVersion_ = version ? AppVersion::parseLenient(*version) : std::nullopt;
  emit changed();
}

bool UpdateService::updateRequired() const {
  if (release_ && release_->forced) return true;
  return minimumVersion_ && settings_.currentVersion < *minimumVersion_;
}

std::optional<AppVersion> UpdateService::highestAccepted() const {
  const std::optional<std::string> stored = services_.preferences.text(highestAcceptedKey);
  return stored ? AppVersion::parseLenient(*stored) : std::nullopt;
}

void UpdateService::rememberAccepted(const AppVersion& version) {
  const std::optional<AppVersion> highest = highestAccepted();
  if (highest && !(*highest < version)) return;
  if (!services_.preferences.setText(highestAcceptedKey, version.text())) {
    logLine("preferences: max_manifest could not be saved, kept for this run");
  }
}

void UpdateService::setProgress(std::optional<double> progress) {
  if (progress == progress_) return;
  progress_ = progress;
  emit changed();
}

QCoro::Task<std::filesystem::path> UpdateService::prepareInstaller(VerifiedRelease release) {
  QPointer<UpdateService> self(this);
  InstallerDownload download{&services_.api, InstallerFolder(settings_.folder),
                             [self](double fraction) {
                               if (self) self->setProgress(fraction);
                             },
                             settings_.chunkLimit};
  std::filesystem::path installer;
  std::exception_ptr failure;
  try {
    installer = co_await prepareInstallerFile(std::move(download), std::move(release));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) setProgress(std::nullopt);
  if (failure) std::rethrow_exception(failure);
  co_return installer;
}

QCoro::Task<void> UpdateService::launchInstaller(std::filesystem::path installer, VerifiedRelease release) {
  QPointer<UpdateService> self(this);
  const Launch launch = launch_;
  InstallerVerifier& verifier = services_.verifier;
  setProgress(1.0);
  std::exception_ptr failure;
  try {
    // Checked and started through one descriptor: a file moved onto the path
    // after the check is never the one that runs.
    const platform::OpenedProgram program(installer);
    co_await verifier.verifyInstaller(program.openFilePath(), release.sha256);
    launch(program);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) setProgress(std::nullopt);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orbiq::updates

#include "client/shell/composition.h"

#include <QStandardPaths>

#include <algorithm>
#include <filesystem>

#include "client/account/api_client.h"
#include "client/account/authentication_flow.h"
#include "client/account/control_plane_api.h"
#include "client/account/proof_of_work_solver.h"
#include "client/account/brand_constants.h"
#include "client/account/transport/https_client.h"
#include "client/account/transport/trust_roots.h"
#include "client/connection/config_store.h"
#include "client/connection/helper_pipe_client.h"
#include "client/connection/rule_set_store.h"
#include "client/connection/tunnel_controller.h"
#include "client/account/account_record.h"
#include "client/connection/helper_resolver.h"
#include "client/platform/helper_pipe.h"
#include "client/runtime/detached.h"
#include "client/runtime/repeating_timer.h"
#include "client/shell/app_state.h"
#include "client/support/chat_service.h"
#include "client/updates/development_release_key.h"
#include "client/updates/installer_verifier.h"
#include "client/updates/update_service.h"
#include "client/shell/bootstrap.h"
#include "client/shell/development_wiring.h"
#include "client/diagnostics/event_log.h"
#include "client/storage/preferences_store.h"
#include "client/storage/secure_store.h"
#include "common/base64.h"
#include "common/random.h"

namespace orbiq::shell {

std::filesystem::path Composition::supportFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  if (folder.isEmpty()) throw std::runtime_error("Unable to get application support directory");
  return std::filesystem::path(folder.toStdString());
}

Composition::Composition(QObject* parent) : QObject(parent) {
  preferences_ = storage::PreferencesStore::load();
  secrets_ = std::make_unique<storage::SecureStore>(QStringLiteral("Orbiq"), supportFolder() / "secrets.json");
  helper_ = std::make_unique<connection::HelperPipeClient>(
      platform::helperPipeEndpoint(connection::HelperPipeClient::pipeName));

  // The system resolver first, then the helper (outside the tunnel).
  std::vector<std::shared_ptr<account::NameResolver>> chain = {
      std::make_shared<account::SystemResolver>(),
      std::make_shared<connection::HelperResolver>(*helper_)};
  account::HttpsClientSettings httpSettings;
  httpSettings.trustedRootsPem = account::builtInTrustRoots();
  applyDevelopmentWiring(chain, httpSettings);
  resolvers_ = std::make_shared<account::ResolverChain>(std::move(chain));

  brandHosts_ = std::make_unique<account::BrandHostList>(account::builtInBrandDomains);
  http_ = std::make_unique<account::HttpsClient>(resolvers_, std::move(httpSettings));
  api_ = std::make_unique<account::ApiClient>(*http_, *brandHosts_, *secrets_, account::ApiClientSettings{});

  // The installation's identity: made once, kept in the settings.
  std::string deviceId = preferences_->text("device_id").value_or("");
  if (deviceId.empty()) {
    deviceId = secureRandomHex(16);
    if (!preferences_->setText("device_id", deviceId)) {
      diagnostics::EventLog::instance().add("app", "preferences: device_id could not be saved, kept for this run");
    }
  }
  api_->setDeviceId(deviceId);
  api_->setHostsChangedHook([this] { saveBrandHosts(); });
  controlPlane_ = std::make_unique<account::ControlPlaneApi>(*api_);
  configStore_ = std::make_unique<connection::ConfigStore>(
      *api_, connection::ConfigCacheFile(supportFolder() / "state" / "cfg.bin"), *brandHosts_,
      [this] { saveBrandHosts(); }, std::make_unique<runtime::QtRepeatingTimer>());
  ruleSets_ = std::make_unique<connection::RuleSetStore>(
      supportFolder() / "rules", [this](std::string url, std::size_t limit) -> QCoro::Task<std::string> {
        co_return co_await api_->boundedDownload(std::move(url), limit);
      });

  tunnel_ = std::make_unique<connection::TunnelController>(
      connection::TunnelController::Services{*controlPlane_, *configStore_, *brandHosts_, *preferences_, *ruleSets_,
                                             *helper_},
      [this](const account::AccountDocument& account) { appState_->record().adoptAccount(account); },
      [] { return std::make_unique<runtime::QtRepeatingTimer>(); });

  installerVerifier_ = std::make_unique<updates::HelperInstallerVerifier>(*helper_);
  updates_ = std::make_unique<updates::UpdateService>(
      updates::UpdateServices{*api_, *brandHosts_, *preferences_, *installerVerifier_},
      updates::UpdateSettings{updates::releaseKeyForThisBuild(), supportFolder() / "updates"});
  chat_ = std::make_unique<support::ChatService>(*api_);

  appState_ = std::make_unique<AppState>(*controlPlane_, *preferences_, *brandHosts_,
                                         std::make_unique<runtime::QtRepeatingTimer>());
  appState_->setCollaborators(
      account::AccountCollaborators{tunnel_.get(), configStore_.get(), chat_.get(), updates_.get()});
  api_->setUpgradeRequiredHook([this] { updates_->setMinimumVersion(std::string(updates::upgradeRequiredVersion)); });
  api_->setSessionLostHook([this] { runtime::startDetached(appState_->authentication().sessionLost()); });
}

void Composition::saveBrandHosts() {
  if (appState_) appState_->record().noteHostsChanged();
  if (!preferences_->setJson("hosts", brandHosts_->savedState())) {
    diagnostics::EventLog::instance().add("app", "preferences: hosts could not be saved, kept for this run");
  }
}

QCoro::Task<void> Composition::restoreStoredState() {
  std::optional<std::string> key;
  try {
    const std::optional<std::string> stored = co_await secrets_->read("ck");
    if (stored) key = base64Decode(*stored);
  } catch (const std::exception& error) {
    diagnostics::EventLog::instance().add("app", std::string("cache key unreadable: ") + error.what());
  }
  if (!key || key->size() != 32) {
    key = secureRandomBytes(32);
    try {
      co_await secrets_->write("ck", base64Encode(*key));
    } catch (const std::exception& error) {
      // The configuration is cached for this run only; the next start makes a new key.
      diagnostics::EventLog::instance().add("app", std::string("cache key not saved: ") + error.what());
    }
  }
  connection::CacheKey cacheKey;
  std::copy(key->begin(), key->end(), cacheKey.begin());
  configStore_->setCacheKey(cacheKey);
  configStore_->load();
}

QCoro::Task<void> Composition::bootstrap() {
  co_await runBootstrap(BootstrapServices{*brandHosts_, *preferences_, [this] { return restoreStoredState(); },
                                          *controlPlane_, *appState_});
}

Composition::~Composition() { shutdown(); }

void Composition::shutdown() {
  if (appState_) appState_->proofOfWork().stopAll();
  if (tunnel_) tunnel_->timers().stopAll();
  if (chat_) chat_->reset();
  if (helper_) helper_->stopStatusWatch();
  if (http_) http_->shutdown();
}

}  // namespace orbiq::shell

#include "client/shell/screens/settings_page_model.h"

#include "client/account/api_request_rules.h"
#include "client/account/authentication_flow.h"
#include "client/connection/config_store.h"
#include "client/connection/settings_rules.h"
#include "client/connection/tunnel_controller.h"
#include "client/diagnostics/diagnostics_text.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/shell/window_controller.h"
#include "client/storage/preferences_store.h"


namespace orbiq::shell {

namespace {

connection::TunnelSettings currentSettings(const ScreenServices* services) {
  return services && services->tunnel() ? services->tunnel()->settings() : connection::TunnelSettings{};
}

}  // namespace

SettingsPageModel::SettingsPageModel(QObject* parent) : ServicesViewModel(parent) {
  connect(this, &ServicesViewModel::servicesChanged, this, &SettingsPageModel::changed);
  // Both report failures through the page's toast rather than under a button.
  connect(&restoreAction_, &ScreenAction::notice, this, &SettingsPageModel::notice);
  connect(&updateAction_, &ScreenAction::notice, this, &SettingsPageModel::notice);
  connect(&updateAction_, &UpdateCheckAction::releaseFound, this, &SettingsPageModel::releaseFound);
}

void SettingsPageModel::attached(ScreenServices& services) {
  // The mode is switched on the home page; the kill switch's subtitle follows it.
  if (services.tunnel() != nullptr) {
    connect(services.tunnel(), &connection::TunnelController::changed, this, &SettingsPageModel::changed);
  }
  connect(&services, &ScreenServices::windowControllerChanged, this, &SettingsPageModel::followWindowController);
  followWindowController();
}

void SettingsPageModel::followWindowController() {
  if (services() == nullptr) return;
  if (WindowController* window = services()->windowController()) {
    connect(window, &WindowController::changed, this, &SettingsPageModel::changed, Qt::UniqueConnection);
  }
  emit changed();
}

bool SettingsPageModel::killSwitch() const { return currentSettings(services()).killSwitch; }

void SettingsPageModel::setKillSwitch(bool on) {
  storeSwitch(connection::settings_keys::killSwitch, on);
  requestReload();
}

QString SettingsPageModel::killSwitchSubtitle() const {
  return QString::fromUtf8(connection::killSwitchSubtitle(currentSettings(services()).mode));
}

bool SettingsPageModel::blockLan() const { return currentSettings(services()).blockLan; }

void SettingsPageModel::setBlockLan(bool on) {
  storeSwitch(connection::settings_keys::blockLan, on);
  requestReload();
}

bool SettingsPageModel::rememberEmail() const {
  AppState* state = services() ? services()->appState() : nullptr;
  return state == nullptr || state->authentication().rememberEmail();
}

void SettingsPageModel::setRememberEmail(bool on) {
  AppState* state = services() ? services()->appState() : nullptr;
  if (state == nullptr) return;
  // Turning it off also forgets the stored address.
  state->authentication().setRememberEmail(on);
  emit changed();
}

void SettingsPageModel::storeSwitch(const char* key, bool on) {
  storage::PreferencesStore* preferences = services() ? services()->preferences() : nullptr;
  if (preferences == nullptr) return;
  // Not the user's concern: the value still holds for this run.
  if (!preferences->setJson(key, on)) {
    diagnostics::EventLog::instance().add("app", std::string("preference not saved: ") + key);
  }
  emit changed();
}

void SettingsPageModel::requestReload() {
  if (services() && services()->tunnel()) runtime::startDetached(services()->tunnel()->reload());
}

QString SettingsPageModel::versionSubtitle() const {
  return QStringLiteral("当前版本 v") + QString::fromUtf8(account::clientVersion);
}

bool SettingsPageModel::quitting() const {
  return services() && services()->windowController() && services()->windowController()->quitting();
}

void SettingsPageModel::restoreNetwork() {
  connection::TunnelController* tunnel = services() ? services()->tunnel() : nullptr;
  if (tunnel == nullptr) return;
  const QPointer<SettingsPageModel> self(this);
  restoreAction_.run(
      [self, tunnel]() -> QCoro::Task<void> {
        const std::string log = co_await tunnel->restoreNetwork();
        if (self) emit self->restoreReported(QString::fromStdString(connection::restoreReportText(log)));
      },
      [](std::exception_ptr) { return false; });
}

void SettingsPageModel::quit() {
  if (services() == nullptr) return;
  if (WindowController* window = services()->windowController()) {
    runtime::startDetached(window->exitSequence());
  }
}

void SettingsPageModel::checkForUpdates() {
  if (services() && services()->updates()) updateAction_.start(*services()->updates());
}

QString SettingsPageModel::diagnosticsText() const {
  diagnostics::DiagnosticsFacts facts{account::clientVersion, account::clientPlatform, "disconnected", std::nullopt,
                                      std::chrono::microseconds(0), diagnostics::EventLog::instance().lines()};
  if (const connection::TunnelController* tunnel = services() ? services()->tunnel() : nullptr) {
    facts.stateName = connection::tunnelStateName(tunnel->state());
    if (tunnel->failure()) facts.failureKind = connection::failureKindName(tunnel->failure()->kind);
  }
  if (const connection::ConfigStore* configs = services() ? services()->configs() : nullptr) {
    facts.clockSkew = configs->clockSkew();
  }
  return QString::fromStdString(diagnostics::diagnosticsText(facts));
}

void SettingsPageModel::copyDiagnostics() {
  const QString text = diagnosticsText();
  if (clipboard_) clipboard_(text);
  emit notice(QStringLiteral("诊断日志已复制"), false);
}

}  // namespace orbiq::shell

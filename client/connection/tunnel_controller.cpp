#include "client/connection/tunnel_controller.h"

#include "client/account/api_exception.h"
#include "client/account/control_plane_api.h"
#include "client/connection/config_store.h"
#include "client/connection/tunnel_helper.h"
#include "client/connection/tunnel_start_plan.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/storage/preferences_store.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace orbiq::connection {

namespace {

void logLine(const std::string& line) { diagnostics::EventLog::instance().add("tunnel", line); }

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return known.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

TunnelController::TunnelController(Services services, AccountHook accountHook, ConnectedTimers::TimerFactory timers,
                                   Clock clock, QObject* parent)
    : QObject(parent),
      services_(services),
      accountHook_(std::move(accountHook)),
      clock_(std::move(clock)),
      starter_(services.configs, services.ruleSets, services.hosts, services.helper, clock_),
      timers_(timers),
      health_(services.helper,
              HealthMonitor::Controller{
                  [this] { return state_ == TunnelState::connected; },
                  [this]() -> const std::optional<ClientConfig>& { return services_.configs.config(); },
                  [this] { return settings().selectedNodeId.has_value(); },
                  [this] { emit changed(); },
                  [this] { return refreshEverything(); },
                  [this](std::set<std::string> excluded) {
                    excludedNodes_ = std::move(excluded);
                    return reload();
                  }},
              clock_) {
  QObject::connect(&services_.helper, &TunnelHelper::statusChanged, this, &TunnelController::onHelperStatus);
  QObject::connect(&services_.configs, &ConfigStore::changed, this, &TunnelController::onConfigurationChanged);
  services_.helper.startStatusWatch();
}

TunnelController::~TunnelController() { timers_.stopAll(); }

TunnelSettings TunnelController::settings() const {
  const storage::PreferencesStore& preferences = services_.preferences;
  return tunnelSettingsFrom(preferences.text(settings_keys::mode), preferences.json(settings_keys::killSwitch),
                            preferences.json(settings_keys::blockLan), preferences.text(settings_keys::selectedNode));
}

TunnelFailure TunnelController::mapFailure(std::exception_ptr error) const {
  return connection::mapFailure(std::move(error), services_.configs.isSkewed());
}

// ---- the queued operations

QCoro::Task<void> TunnelController::connect() {
  std::function<QCoro::Task<void>()> operation = [this] { return runConnect(); };
  co_await queue_.run(std::move(operation));
}

QCoro::Task<void> TunnelController::toggle() {
  std::function<QCoro::Task<void>()> operation = [this] { return runToggle(); };
  co_await queue_.run(std::move(operation));
}

QCoro::Task<void> TunnelController::disconnect(std::optional<TunnelFailure> failure) {
  std::function<QCoro::Task<void>()> operation = [this, failure] { return runDisconnect(failure); };
  co_await queue_.run(std::move(operation));
}

QCoro::Task<void> TunnelController::reload() {
  const std::uint64_t generation = ++reloadGeneration_;
  std::function<QCoro::Task<void>()> operation = [this, generation] { return runReload(generation); };
  co_await queue_.run(std::move(operation));
}

QCoro::Task<std::string> TunnelController::restoreNetwork() {
  const auto report = std::make_shared<std::string>();
  std::function<QCoro::Task<void>()> operation = [this, report]() -> QCoro::Task<void> {
    *report = co_await runRestoreNetwork();
  };
  co_await queue_.run(std::move(operation));
  co_return std::string(*report);
}

QCoro::Task<void> TunnelController::runConnect() {
  if (state_ == TunnelState::connected || state_ == TunnelState::connecting ||
      state_ == TunnelState::disconnecting) {
    co_return;
  }
  armed_ = true;
  setState(TunnelState::connecting);
  std::exception_ptr error;
  try {
    co_await buildAndStart(true);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return;
  try {
    std::rethrow_exception(error);
  } catch (const TunnelFailureError& decided) {
    armed_ = false;
    setState(TunnelState::failed, decided.failure());
    co_return;
  } catch (...) {
  }
  logLine("connect failed: " + errorText(error));
  armed_ = false;
  setState(TunnelState::failed, mapFailure(error));
}

QCoro::Task<void> TunnelController::runToggle() {
  switch (state_) {
    case TunnelState::disconnecting: co_return;
    case TunnelState::connected:
    case TunnelState::connecting: co_await runDisconnect(std::nullopt); co_return;
    case TunnelState::disconnected:
    case TunnelState::failed: co_await runConnect(); co_return;
  }
}

QCoro::Task<void> TunnelController::runDisconnect(std::optional<TunnelFailure> failure) {
  armed_ = false;
  stopTimers();
  setState(TunnelState::disconnecting, failure);
  try {
    co_await services_.helper.stop();
  } catch (const std::exception& error) {
    logLine(std::string("disconnect error: ") + error.what());
  }
  forgetTunnel();
  if (failure) {
    setState(TunnelState::failed, failure);
  } else {
    setState(TunnelState::disconnected);
  }
}

QCoro::Task<void> TunnelController::runReload(std::uint64_t generation) {
  if (generation != reloadGeneration_) co_return;
  if (!armed_ || state_ != TunnelState::connected) {
    emit changed();
    // With the kill switch on, a failed tunnel keeps blocking until the user acts.
    if (!settings().effectiveKillSwitch() && state_ != TunnelState::disconnected) {
      try {
        co_await services_.helper.stop();
      } catch (...) {
      }
      armed_ = false;
      stopTimers();
      forgetTunnel();
      setState(TunnelState::disconnected);
    }
    co_return;
  }

  setState(TunnelState::connecting);
  std::exception_ptr error;
  try {
    co_await buildAndStart(false);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return;
  logLine("reload failed: " + errorText(error));
  // A check that fails in any way finds no tunnel: the reload must end, not
  // leave the state connecting with the timers running.
  bool stillRunning = false;
  try {
    stillRunning = (co_await services_.helper.status()).state == TunnelState::connected;
  } catch (...) {
  }
  if (stillRunning) {
    setState(TunnelState::connected);  // the previous tunnel still runs
    co_return;
  }
  armed_ = false;
  stopTimers();
  if (!settings().effectiveKillSwitch()) {
    try {
      co_await services_.helper.stop();
    } catch (...) {
    }
  }
  setState(TunnelState::failed, mapFailure(error));
}

QCoro::Task<std::string> TunnelController::runRestoreNetwork() {
  armed_ = false;
  stopTimers();
  std::string report = co_await services_.helper.restoreNetwork();
  forgetTunnel();
  setState(TunnelState::disconnected);
  const auto steps = std::count(report.begin(), report.end(), '\n') + 1;
  logLine("restore network: " + std::to_string(steps) + " steps");
  co_return report;
}

QCoro::Task<void> TunnelController::buildAndStart(bool probeHelper) {
  const TunnelSettings current = settings();
  const bool bypass = hostBypass_;
  const StartedTunnel started = co_await starter_.buildAndStart(current, excludedNodes_, bypass, probeHelper);
  rulesUnavailable_ = started.rulesUnavailable;
  connectedVersion_ = started.version;
  setState(TunnelState::connected);
  logLine(upLogLine(current, started.usableNodes, bypass));
  startConnectedTimers();
}

// ---- state and timers

void TunnelController::setState(TunnelState state, std::optional<TunnelFailure> failure) {
  state_ = state;
  failure_ = std::move(failure);
  emit changed();
}

void TunnelController::forgetTunnel() {
  // The count is of one tunnel's refreshes; a new tunnel starts from none.
  controlPlaneFailures_ = 0;
  hostBypass_ = false;
  excludedNodes_.clear();
  connectedVersion_.reset();
  hotReloadVersion_.reset();
}

void TunnelController::stopTimers() {
  timers_.stopAll();
  previousSample_.reset();
}

void TunnelController::startConnectedTimers() {
  timers_.stopAll();
  timers_.startPeriodic(ConnectedTimers::Ticks{
      [this] { runtime::startDetached(health_.tick()); },
      [this] { runtime::startDetached(accountTick()); },
      [this] { runtime::startDetached(statisticsTick()); },
  });
  services_.configs.startRefreshTimer();
  if (const std::optional<ClientConfig>& config = services_.configs.config()) {
    armExpiryTimers(account::parseEntitlement(config->entitlement));
  }
}

void TunnelController::armExpiryTimers(const account::Entitlement& entitlement) {
  timers_.cancelExpiry();
  const ExpiryPlan plan = planExpiry(entitlement, services_.configs.serverNow(), remindedExpiry_);
  if (plan.disconnectNow) {
    disconnectLater(TunnelFailure{FailureKind::expired, std::nullopt});
    return;
  }
  if (plan.expiryIn) {
    timers_.armExpiry(*plan.expiryIn, [this] {
      logLine("local clock reached expiry: auto disconnect");
      disconnectLater(TunnelFailure{FailureKind::expired, std::nullopt});
    });
  }
  const std::chrono::system_clock::time_point expiry = entitlement.expiresAt.value_or(std::chrono::system_clock::time_point{});
  if (plan.reminderIn) {
    timers_.armReminder(*plan.reminderIn, [this, expiry] { raiseReminder(expiry); });
  } else if (plan.remindNow) {
    raiseReminder(expiry);
  }
}

void TunnelController::raiseReminder(std::chrono::system_clock::time_point expiry) {
  remindedExpiry_ = expiry;
  expiryReminder_ = expiry;
  emit expiryReminderChanged();
  emit changed();
}

void TunnelController::disconnectLater(TunnelFailure failure) { runtime::startDetached(disconnect(std::move(failure))); }

QCoro::Task<void> TunnelController::statisticsTick() {
  if (statisticsTickRunning_) co_return;
  statisticsTickRunning_ = true;
  const QPointer<TunnelController> self(this);
  std::optional<TrafficStats> read;
  try {
    read = co_await services_.helper.stats();
  } catch (...) {
    // Ignored like any error of a tick; the mark below must clear all the same.
  }
  if (!self) co_return;
  statisticsTickRunning_ = false;
  // A sample that returns after the tunnel went down starts no new series.
  if (!read || state_ != TunnelState::connected) co_return;
  const std::chrono::system_clock::time_point now = clock_();
  statistics_ = withRates(*read, previousSample_, now);
  previousSample_ = TrafficSample{read->tx, read->rx, now};
  emit changed();
}

QCoro::Task<void> TunnelController::accountTick() {
  if (accountTickRunning_) co_return;
  accountTickRunning_ = true;
  const QPointer<TunnelController> self(this);
  std::optional<account::AccountDocument> account;
  std::optional<account::ApiException> failure;
  try {
    account = co_await services_.api.account();
  } catch (const account::ApiException& error) {
    failure = error;
  } catch (const std::exception& error) {
    logLine(std::string("account refresh error: ") + error.what());
  }
  if (!self) co_return;
  accountTickRunning_ = false;
  if (account) {
    if (accountHook_) accountHook_(*account);
    applyAccount(*account);
  } else if (failure) {
    noteAccountFailure(*failure);
    if (failure->code() == "account_suspended") disconnectLater(TunnelFailure{FailureKind::disabled, std::nullopt});
  }
}

QCoro::Task<void> TunnelController::refreshEverything() {
  try {
    co_await services_.configs.refresh(true);
  } catch (...) {
    // The held configuration stays; the account refresh still runs.
  }
  co_await accountTick();
}

// ---- what the account side and the background report

void TunnelController::applyAccount(const account::AccountDocument& account) {
  controlPlaneFailures_ = 0;
  if (state_ != TunnelState::connected) return;
  if (const std::optional<TunnelFailure> refused =
          entitlementGate(account.entitlement, services_.configs.serverNow())) {
    logLine("entitlement " + std::string(failureKindName(refused->kind)) + ": auto disconnect");
    disconnectLater(*refused);
    return;
  }
  armExpiryTimers(account.entitlement);
}

void TunnelController::noteAccountFailure(const account::ApiException& error) {
  if (!error.isNetworkError() || state_ != TunnelState::connected) return;
  ++controlPlaneFailures_;
  if (controlPlaneFailures_ >= 2 && settings().effectiveKillSwitch() && !hostBypass_) {
    logLine("control plane unreachable through tunnel; enabling host bypass");
    hostBypass_ = true;
    runtime::startDetached(reload());
  }
}

void TunnelController::onHelperStatus(const HelperStatus& status) {
  if (queue_.busy() > 0 || state_ == TunnelState::connecting || state_ == TunnelState::disconnecting) return;
  const bool lost = status.state == TunnelState::failed ||
                    (status.state == TunnelState::disconnected && state_ == TunnelState::connected);
  if (armed_ && lost) {
    stopTimers();
    armed_ = false;
    TunnelFailure failure{FailureKind::engineFailed, status.error};
    if (status.error == "revoked") {
      failure = TunnelFailure{FailureKind::permissionDenied, std::nullopt};
    } else if (services_.configs.isSkewed()) {
      failure = TunnelFailure{FailureKind::clockSkew, std::nullopt};
    }
    setState(TunnelState::failed, failure);
    return;
  }
  if (!armed_ && state_ == TunnelState::connected && status.state == TunnelState::disconnected) {
    setState(TunnelState::disconnected);
  }
}

void TunnelController::onConfigurationChanged() {
  const std::optional<ClientConfig>& config = services_.configs.config();
  if (state_ != TunnelState::connected || !config) return;
  const account::Entitlement entitlement = account::parseEntitlement(config->entitlement);
  if (connectedVersion_ == config->version) {
    armExpiryTimers(entitlement);
    return;
  }
  if (const std::optional<TunnelFailure> refused = entitlementGate(entitlement, services_.configs.serverNow())) {
    disconnectLater(*refused);
    return;
  }
  // A version already rebuilt for, whose rebuild failed and kept the running
  // tunnel, is no change: every later notification of it would rebuild again.
  if (hotReloadVersion_ == config->version) {
    armExpiryTimers(entitlement);
    return;
  }
  hotReloadVersion_ = config->version;
  logLine("config changed while connected, hot reload");
  excludedNodes_.clear();
  runtime::startDetached(reload());
}

}  // namespace orbiq::connection

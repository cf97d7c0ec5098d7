#pragma once

#include "client/account/account_collaborators.h"
#include "client/connection/connected_timers.h"
#include "client/connection/health_monitor.h"
#include "client/connection/helper_records.h"
#include "client/connection/tunnel_failure.h"
#include "client/connection/tunnel_schedule.h"
#include "client/connection/tunnel_settings.h"
#include "client/connection/tunnel_starter.h"
#include "client/runtime/serial_queue.h"

#include <QObject>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace orbiq::account {
class ApiException;
class BrandHostList;
class ControlPlaneApi;
}
namespace orbiq::storage {
class PreferencesStore;
}

namespace orbiq::connection {

class ConfigStore;
class RuleSetStore;
class TunnelHelper;

// The client's one owner of the tunnel: the user's connect and disconnect
// become helper requests, the tunnel is rebuilt whenever something that shapes
// it changes, and it ends on its own when the entitlement runs out. Every
// operation that changes the tunnel runs through one serial queue. Emits
// changed() after any change of state, failure, statistics or node health.
// UI thread only.
class TunnelController : public QObject, public account::TunnelAccess {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Keeps a freshly read account where the rest of the application reads it.
  using AccountHook = std::function<void(const account::AccountDocument&)>;

  struct Services {
    account::ControlPlaneApi& api;
    ConfigStore& configs;
    const account::BrandHostList& hosts;
    storage::PreferencesStore& preferences;
    RuleSetStore& ruleSets;
    TunnelHelper& helper;
  };

  TunnelController(Services services, AccountHook accountHook, ConnectedTimers::TimerFactory timers,
                   Clock clock = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);
  ~TunnelController() override;

  // The failure card's retry: brings the tunnel up unless, when its turn
  // comes, it is connected, connecting or disconnecting.
  QCoro::Task<void> connect();
  // The connect button, decided when its turn comes.
  QCoro::Task<void> toggle();
  QCoro::Task<void> disconnect(std::optional<TunnelFailure> failure = std::nullopt);
  // Rebuilds the running tunnel; a burst of requests collapses into the last.
  QCoro::Task<void> reload();
  // The helper's report of what it cleared.
  QCoro::Task<std::string> restoreNetwork();
  QCoro::Task<void> measureAll() { return health_.measureAll(); }

  void applyAccount(const account::AccountDocument& account);
  void noteAccountFailure(const account::ApiException& error);
  TunnelFailure mapFailure(std::exception_ptr error) const;

  TunnelState state() const { return state_; }
  const std::optional<TunnelFailure>& failure() const { return failure_; }
  const TrafficStats& statistics() const { return statistics_; }
  const NodeHealthMap& nodeHealth() const { return health_.health(); }
  bool hostBypass() const { return hostBypass_; }
  bool rulesUnavailable() const { return rulesUnavailable_; }
  const std::optional<std::chrono::system_clock::time_point>& expiryReminder() const { return expiryReminder_; }
  bool armed() const { return armed_; }
  int busy() const { return queue_.busy(); }
  // Operations handed in and not yet ended: 0 once the queue has drained.
  int pending() const { return queue_.pending(); }
  const std::set<std::string>& excludedNodes() const { return excludedNodes_; }
  const std::optional<std::string>& connectedVersion() const { return connectedVersion_; }
  TunnelSettings settings() const;

  // What the account side asks of the tunnel.
  bool isConnected() const override { return state_ == TunnelState::connected; }
  QCoro::Task<void> disconnectAndWait() override { return disconnect(); }
  void accountRefreshed(const account::AccountDocument& account) override { applyAccount(account); }
  void accountRefreshFailed(const account::ApiException& error) override { noteAccountFailure(error); }

  // The five timers, for tests that fire them by hand.
  ConnectedTimers& timers() { return timers_; }
  HealthMonitor& healthMonitor() { return health_; }

 signals:
  void changed();
  // The expiry reminder was raised: the home screen shows its dialog.
  void expiryReminderChanged();

 private:
  QCoro::Task<void> runConnect();
  QCoro::Task<void> runToggle();
  QCoro::Task<void> runDisconnect(std::optional<TunnelFailure> failure);
  QCoro::Task<void> runReload(std::uint64_t generation);
  QCoro::Task<std::string> runRestoreNetwork();
  QCoro::Task<void> buildAndStart(bool probeHelper);

  void setState(TunnelState state, std::optional<TunnelFailure> failure = std::nullopt);
  void forgetTunnel();  // host bypass, excluded nodes, connected version
  void stopTimers();
  void startConnectedTimers();
  void armExpiryTimers(const account::Entitlement& entitlement);
  void raiseReminder(std::chrono::system_clock::time_point expiry);
  void disconnectLater(TunnelFailure failure);

  QCoro::Task<void> statisticsTick();
  QCoro::Task<void> accountTick();
  QCoro::Task<void> refreshEverything();
  void onHelperStatus(const HelperStatus& status);
  void onConfigurationChanged();

  Services services_;
  AccountHook accountHook_;
  Clock clock_;
  TunnelStarter starter_;
  ConnectedTimers timers_;
  HealthMonitor health_;
  runtime::SerialQueue queue_;

  TunnelState state_ = TunnelState::disconnected;
  std::optional<TunnelFailure> failure_;
  bool armed_ = false;
  TrafficStats statistics_;
  std::optional<TrafficSample> previousSample_;
  std::optional<std::string> connectedVersion_;
  std::optional<std::string> hotReloadVersion_;  // the configuration version of the last hot reload
  std::set<std::string> excludedNodes_;
  bool hostBypass_ = false;
  bool rulesUnavailable_ = false;
  int controlPlaneFailures_ = 0;
  std::optional<std::chrono::system_clock::time_point> expiryReminder_;
  std::optional<std::chrono::system_clock::time_point> remindedExpiry_;
  std::uint64_t reloadGeneration_ = 0;
  bool statisticsTickRunning_ = false;
  bool accountTickRunning_ = false;
};

}  // namespace orbiq::connection

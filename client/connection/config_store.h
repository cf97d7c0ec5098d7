#pragma once

#include "client/account/account_collaborators.h"
#include "client/connection/client_config.h"
#include "client/connection/config_cache_file.h"
#include "client/runtime/repeating_timer.h"
#include "client/runtime/wakeup.h"

#include <QObject>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbiq::account {
class ApiClient;
class BrandHostList;
}

namespace orbiq::connection {

// The client configuration: fetched from "/client/config" with entity tags,
// held in memory, cached encrypted on disk, refreshed periodically and on
// demand (one request at a time, shared by every caller), and the measured
// clock skew. Emits changed() after every change. UI thread only.
class ConfigStore : public QObject, public account::ConfigurationAccess {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::seconds skewWarningLimit{30};

  ConfigStore(account::ApiClient& api, ConfigCacheFile cache, account::BrandHostList& hosts,
              std::function<void()> hostsChangedHook, std::unique_ptr<runtime::RepeatingTimer> timer,
              Clock clock = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);

  void setCacheKey(const CacheKey& key) { cache_.setKey(key); }
  // Reads the cache file; a missing or unreadable one is ignored.
  void load();
  // The held configuration after a fetch (or after a network failure while one
  // is held); raises ApiException, ClientConfigFormatError or a file error.
  QCoro::Task<std::optional<ClientConfig>> refresh(bool force = false);

  const std::optional<ClientConfig>& config() const { return config_; }
  const std::optional<std::string>& etag() const { return etag_; }
  const std::optional<std::chrono::system_clock::time_point>& fetchedAt() const { return fetchedAt_; }
  bool fromCache() const { return fromCache_; }
  // A refresh is on its way (also one a sign-out left behind); owners wait
  // for it to end before they go.
  bool refreshing() const { return flightsRunning_ > 0; }
  std::chrono::microseconds clockSkew() const { return clockSkew_; }
  bool isSkewed() const;
  // The refresh period in force: the configuration's, or 600 s without one.
  std::chrono::seconds refreshPeriod() const;

  // What the account side asks of the store.
  QCoro::Task<void> refreshConfiguration(bool forced) override;
  void startRefreshTimer() override;
  void clear() override;
  std::chrono::system_clock::time_point serverNow() const override;
  std::optional<account::Entitlement> entitlement() const override;

 signals:
  void changed();

 private:
  struct Flight {
    std::shared_ptr<runtime::Latch> finished = std::make_shared<runtime::Latch>();
    std::optional<ClientConfig> result;
    std::exception_ptr failure;
  };

  QCoro::Task<void> runFlight(std::shared_ptr<Flight> flight, bool force);
  QCoro::Task<std::optional<ClientConfig>> fetch(bool force);
  void updateSkew(const std::optional<std::chrono::system_clock::time_point>& serverTime,
                  std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end);
  void writeCache(const ClientConfig& config, std::chrono::system_clock::time_point fetchedAt) const;
  void timerTick();

  account::ApiClient& api_;
  ConfigCacheFile cache_;
  account::BrandHostList& hosts_;
  std::function<void()> hostsChangedHook_;
  std::unique_ptr<runtime::RepeatingTimer> timer_;
  std::chrono::seconds timerPeriod_{0};
  Clock clock_;
  std::optional<ClientConfig> config_;
  std::optional<std::string> etag_;
  std::optional<std::chrono::system_clock::time_point> fetchedAt_;
  bool fromCache_ = false;
  std::chrono::microseconds clockSkew_{0};
  std::shared_ptr<Flight> inFlight_;
  int flightsRunning_ = 0;
};

}  // namespace orbiq::connection

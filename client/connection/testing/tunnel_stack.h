#pragma once

#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/config_store.h"
#include "client/connection/helper_pipe_client.h"
#include "client/connection/rule_set_store.h"
#include "client/connection/tunnel_controller.h"
#include "client/runtime/time_scale.h"
#include "client/storage/preferences_store.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::connection::testing {

class SignedInAccount;
class TunnelNetwork;

// The client core without a window, wired as the composition wires it: the
// tunnel controller over the real configuration store, rule-set store and
// settings, the account's API client, and a HelperPipeClient talking to a real
// Nexgate (a private copy, with the stand-in engine) inside the network's
// client namespace. The connected tunnel's timers and the store's refresh
// timer are fired by hand; the helper's status watch runs on its own. Given a
// time scale, every timer runs on its own instead, that many times faster.
class TunnelStack {
 public:
  enum Timer { health, account, statistics, expiry, reminder };

  TunnelStack(TunnelNetwork& network, SignedInAccount& signedIn,
              std::optional<runtime::TimeScale> runningTimers = std::nullopt);
  // Disconnects, then ends every helper and engine it started.
  ~TunnelStack();
  TunnelStack(const TunnelStack&) = delete;
  TunnelStack& operator=(const TunnelStack&) = delete;

  // A fresh helper on the stack's endpoint (a dead one's leftovers are its to
  // remove), its engines seeing the extra environment; empty once it answers,
  // else why not.
  std::string startHelper(std::vector<std::string> engineEnvironment = {});
  nexgate::testing::NexgateProcess& helperProcess() { return *helpers_.back(); }
  std::string helperLog() const;
  std::filesystem::path helperSocket() const { return endpoint_ / HelperPipeClient::pipeName; }

  TunnelController& controller() { return *controller_; }
  HelperPipeClient& helper() { return *helper_; }
  ConfigStore& configs() { return *configs_; }
  const std::filesystem::path& ruleSetFolder() const { return ruleSetFolder_; }

  void setting(const char* key, const nlohmann::json& value);
  void globalWithKillSwitch();

  // Connects; empty when connected, else the failure's text and the helper's log.
  std::string connect();
  // Timers fired by hand (none with running timers).
  void fire(Timer timer) { timers_.at(timer)->fire(); }
  // The configuration store's own periodic refresh, fired now.
  void refreshConfigurationOnSchedule() {
    if (configTimer_ != nullptr) configTimer_->fire();
  }
  // Lets detached work (ticks, queued operations, refreshes) run to its end.
  void settle();
  // Spins the event loop until the controller is connected with nothing queued.
  bool waitConnected(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The engines of the newest helper, and the working configuration of the one
  // running (none unless exactly one runs).
  std::vector<pid_t> engines() const;
  std::optional<nlohmann::json> engineConfig() const;
  // "server:port" of every shadowsocks outbound in the running engine's configuration.
  std::vector<std::string> engineNodes() const;

  std::string failureText() const;

 private:
  TunnelNetwork& network_;
  nexgate::testing::TemporaryDirectory home_;
  nexgate::testing::TemporaryDirectory endpoint_;
  std::filesystem::path ruleSetFolder_;
  std::vector<std::unique_ptr<nexgate::testing::TemporaryDirectory>> helperFolders_;
  std::vector<std::unique_ptr<nexgate::testing::NexgateProcess>> helpers_;

  std::unique_ptr<storage::PreferencesStore> preferences_;
  account::testing::ManualTimer* configTimer_ = nullptr;
  std::unique_ptr<ConfigStore> configs_;
  std::unique_ptr<RuleSetStore> ruleSets_;
  std::unique_ptr<HelperPipeClient> helper_;
  std::vector<account::testing::ManualTimer*> timers_;
  std::unique_ptr<TunnelController> controller_;
};

}  // namespace orbiq::connection::testing

#pragma once

#include "client/account/account_collaborators.h"
#include "client/runtime/repeating_timer.h"

#include <chrono>
#include <memory>

namespace orbiq::account {

class AccountRecord;

// The five-minute account refresh of a signed-in user. While a tunnel is up
// the tunnel controller refreshes on its own schedule, so ticks then do nothing.
class AccountRefreshSchedule {
 public:
  static constexpr std::chrono::seconds period{300};

  AccountRefreshSchedule(AccountRecord& record, std::unique_ptr<runtime::RepeatingTimer> timer);

  void setTunnel(TunnelAccess* tunnel) { tunnel_ = tunnel; }
  // Replaces a running schedule.
  void start();
  void stop();
  bool running() const { return timer_->running(); }

 private:
  void tick();

  AccountRecord& record_;
  std::unique_ptr<runtime::RepeatingTimer> timer_;
  TunnelAccess* tunnel_ = nullptr;
};

}  // namespace orbiq::account

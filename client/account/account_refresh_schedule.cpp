#include "client/account/account_refresh_schedule.h"

#include "client/account/account_record.h"
#include "client/runtime/detached.h"

namespace orbiq::account {

AccountRefreshSchedule::AccountRefreshSchedule(AccountRecord& record, std::unique_ptr<runtime::RepeatingTimer> timer)
    : record_(record), timer_(std::move(timer)) {}

void AccountRefreshSchedule::start() {
  timer_->stop();
  timer_->start(period, [this] { tick(); });
}

void AccountRefreshSchedule::stop() { timer_->stop(); }

void AccountRefreshSchedule::tick() {
  if (tunnel_ != nullptr && tunnel_->isConnected()) return;
  runtime::startDetached(record_.refreshAccount());
}

}  // namespace orbiq::account

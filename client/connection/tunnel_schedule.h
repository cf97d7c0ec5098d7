#pragma once

#include "client/account/account_records.h"
#include "client/connection/helper_records.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace orbiq::connection {

using Clock = std::chrono::system_clock;

// The counters of the last statistics sample.
struct TrafficSample {
  std::int64_t tx = 0;
  std::int64_t rx = 0;
  Clock::time_point at;
};

// The statistics with their rates from the previous sample: bytes per second
// when more than 200 ms passed since it, else 0; never negative (a restarted
// engine counts from zero again) and at most 2^40 per second.
TrafficStats withRates(TrafficStats current, const std::optional<TrafficSample>& previous, Clock::time_point now);

// What the expiry timers do for an entitlement while connected.
struct ExpiryPlan {
  bool disconnectNow = false;                      // already past its expiry
  std::optional<std::chrono::milliseconds> expiryIn;   // arm the expiry timer
  std::optional<std::chrono::milliseconds> reminderIn;  // arm the reminder five minutes before
  bool remindNow = false;                          // less than five minutes left: remind at once
};

inline constexpr std::chrono::minutes expiryReminderLead{5};

// `remindedExpiry`: the expiry a reminder was already scheduled or given for.
ExpiryPlan planExpiry(const account::Entitlement& entitlement, Clock::time_point serverNow,
                      const std::optional<Clock::time_point>& remindedExpiry);

}  // namespace orbiq::connection

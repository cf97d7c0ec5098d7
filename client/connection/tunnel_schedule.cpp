#include "client/connection/tunnel_schedule.h"

#include <algorithm>
#include <cmath>

namespace orbiq::connection {

namespace {

using namespace std::chrono;

constexpr double largestRate = 1099511627776.0;  // 2^40 bytes per second

std::int64_t rate(std::int64_t now, std::int64_t before, std::int64_t elapsedMs) {
  // In floating point: counters near 2^63 times 1000 would overflow.
  const double perSecond = std::round((static_cast<double>(now) - static_cast<double>(before)) * 1000.0 /
                                      static_cast<double>(elapsedMs));
  return static_cast<std::int64_t>(std::clamp(perSecond, 0.0, largestRate));
}

}  // namespace

TrafficStats withRates(TrafficStats current, const std::optional<TrafficSample>& previous, Clock::time_point now) {
  current.upRate = 0;
  current.downRate = 0;
  if (!previous) return current;
  const std::int64_t elapsedMs = duration_cast<milliseconds>(now - previous->at).count();
  if (elapsedMs <= 200) return current;
  current.upRate = rate(current.tx, previous->tx, elapsedMs);
  current.downRate = rate(current.rx, previous->rx, elapsedMs);
  return current;
}

ExpiryPlan planExpiry(const account::Entitlement& entitlement, Clock::time_point serverNow,
                      const std::optional<Clock::time_point>& remindedExpiry) {
  ExpiryPlan plan;
  if (!entitlement.expiresAt) return plan;
  const milliseconds remaining = duration_cast<milliseconds>(*entitlement.expiresAt - serverNow);
  if (remaining <= milliseconds(0)) {
    plan.disconnectNow = true;
    return plan;
  }
  plan.expiryIn = remaining;
  if (remindedExpiry != entitlement.expiresAt) {
    const milliseconds untilReminder = remaining - expiryReminderLead;
    if (untilReminder > milliseconds(0)) {
      plan.reminderIn = untilReminder;
    } else {
      plan.remindNow = true;
    }
  }
  return plan;
}

}  // namespace orbiq::connection

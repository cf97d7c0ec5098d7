#include "client/connection/tunnel_schedule.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

using namespace std::chrono_literals;

TEST(TunnelSchedule, RatesFromThePreviousSample) {
  const Clock::time_point start = Clock::now();
  const auto stats = [](std::int64_t tx, std::int64_t rx) {
    TrafficStats value;
    value.tx = tx;
    value.rx = rx;
    return value;
  };
  struct Case {
    const char* name;
    TrafficStats current;
    std::optional<TrafficSample> previous;
    Clock::duration elapsed;
    std::int64_t up, down;
  } cases[] = {
      {"first sample", stats(5000, 9000), std::nullopt, 1s, 0, 0},
      {"one second", stats(3000, 10000), TrafficSample{1000, 4000, start}, 1s, 2000, 6000},
      {"rounded", stats(1001, 0), TrafficSample{0, 0, start}, 1500ms, 667, 0},
      {"200 ms is too soon", stats(3000, 3000), TrafficSample{0, 0, start}, 200ms, 0, 0},
      {"201 ms is not", stats(201, 0), TrafficSample{0, 0, start}, 201ms, 1000, 0},
      {"a restarted engine counts from zero", stats(10, 10), TrafficSample{5000, 5000, start}, 1s, 0, 0},
      {"huge counters", stats(INT64_MAX, 0), TrafficSample{0, 0, start}, 1s, std::int64_t(1) << 40, 0},
  };
  for (const auto& testCase : cases) {
    const TrafficStats result = withRates(testCase.current, testCase.previous, start + testCase.elapsed);
    EXPECT_EQ(result.upRate, testCase.up) << testCase.name;
    EXPECT_EQ(result.downRate, testCase.down) << testCase.name;
    EXPECT_EQ(result.tx, testCase.current.tx) << testCase.name;
  }
}

TEST(TunnelSchedule, ExpiryTimersAndTheReminder) {
  const Clock::time_point now = Clock::now();
  const auto expiringIn = [&](Clock::duration left) {
    account::Entitlement entitlement;
    entitlement.state = account::EntitlementState::active;
    entitlement.expiresAt = now + left;
    return entitlement;
  };
  EXPECT_EQ(planExpiry(account::Entitlement{}, now, std::nullopt).expiryIn, std::nullopt) << "no expiry, no timers";
  EXPECT_TRUE(planExpiry(expiringIn(0s), now, std::nullopt).disconnectNow);
  EXPECT_TRUE(planExpiry(expiringIn(-1min), now, std::nullopt).disconnectNow);

  const ExpiryPlan inAnHour = planExpiry(expiringIn(1h), now, std::nullopt);
  EXPECT_EQ(inAnHour.expiryIn, 1h);
  EXPECT_EQ(inAnHour.reminderIn, 55min);
  EXPECT_FALSE(inAnHour.remindNow);

  const ExpiryPlan inThreeMinutes = planExpiry(expiringIn(3min), now, std::nullopt);
  EXPECT_EQ(inThreeMinutes.expiryIn, 3min);
  EXPECT_TRUE(inThreeMinutes.remindNow) << "less than five minutes left: at once";

  const account::Entitlement reminded = expiringIn(3min);
  const ExpiryPlan again = planExpiry(reminded, now, reminded.expiresAt);
  EXPECT_FALSE(again.remindNow) << "one reminder per expiry";
  EXPECT_EQ(again.reminderIn, std::nullopt);
  EXPECT_EQ(again.expiryIn, 3min);
}

}  // namespace
}  // namespace orbiq::connection

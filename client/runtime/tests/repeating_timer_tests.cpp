// The Qt timer behind every periodic schedule: the period as given, or the
// scaled one when a time scale is set.
#include "client/runtime/repeating_timer.h"

#include "client/testing/run_task.h"

#include <gtest/gtest.h>

namespace orbiq::runtime {
namespace {

using namespace std::chrono_literals;
using testing_support::spinEventLoop;
using testing_support::waitUntil;

TEST(QtRepeatingTimer, WaitsThePeriodGivenUnlessScaled) {
  int applicationTicks = 0;
  QtRepeatingTimer application;
  application.start(300s, [&] { ++applicationTicks; });
  EXPECT_EQ(application.armedPeriod(), 300s);

  int scaledTicks = 0;
  QtRepeatingTimer scaled(TimeScale{360});
  scaled.start(4s, [&] { ++scaledTicks; });
  EXPECT_EQ(scaled.armedPeriod(), 11ms);
  EXPECT_TRUE(waitUntil([&] { return scaledTicks >= 3; }, 5s)) << "a tick every 11 ms";
  EXPECT_EQ(applicationTicks, 0);

  scaled.stop();
  const int stoppedAt = scaledTicks;
  spinEventLoop(50ms);
  EXPECT_EQ(scaledTicks, stoppedAt);
}

}  // namespace
}  // namespace orbiq::runtime

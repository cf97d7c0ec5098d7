// The time scale: the application's waits are kept, a scaled one is divided
// and never rounds to nothing.
#include "client/runtime/time_scale.h"

#include <gtest/gtest.h>

namespace orbiq::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TimeScale, DividesWaitsAndKeepsTheApplicationsOwn) {
  struct Case {
    int factor;
    std::chrono::milliseconds wanted;
    std::chrono::milliseconds armed;
  };
  const Case cases[] = {
      {1, 4s, 4s},     {1, 300s, 300s},   {0, 2s, 2s},  // the application's pace, also for a nonsense factor
      {360, 4s, 11ms}, {360, 600s, 1666ms}, {360, 1s, 2ms},
      {1000000, 1s, 1ms},  // never below a millisecond
      {360, 0ms, 0ms},     // an immediate wait stays immediate
  };
  for (const Case& each : cases) {
    EXPECT_EQ(TimeScale{each.factor}.of(each.wanted), each.armed) << each.factor << " " << each.wanted.count();
  }
  EXPECT_EQ(TimeScale{}.factor, 1);
}

}  // namespace
}  // namespace orbiq::runtime

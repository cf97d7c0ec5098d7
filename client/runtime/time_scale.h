#pragma once

#include <algorithm>
#include <chrono>

namespace orbiq::runtime {

// How fast the client's schedules run: every period or delay a timer is armed
// with is divided by the factor. The application runs at 1; the soak
// benchmark runs a day of timers in minutes. Time-outs of single calls are
// not schedules and are never scaled.
struct TimeScale {
  int factor = 1;

  // The wait to arm for one that should take `wanted`; a scaled wait that
  // would round to nothing still waits a millisecond.
  std::chrono::milliseconds of(std::chrono::milliseconds wanted) const {
    if (factor <= 1 || wanted <= std::chrono::milliseconds(0)) return wanted;
    return std::max(std::chrono::milliseconds(1), wanted / factor);
  }
};

}  // namespace orbiq::runtime

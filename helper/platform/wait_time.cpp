/*
 * Turns a steady-clock deadline into an int timeout for system waits.
 */
#include "helper/platform/wait_time.h"

#include <algorithm>
#include <cstdint>

namespace nexgate {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // 0.2 ms left becomes 1, not 0, which would make a waiting loop spin.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(milliseconds, 24 * 3600 * 1000));
}

}  // namespace nexgate

#pragma once

#include <chrono>

namespace nexgate {

// Whole milliseconds until the deadline, for the waits of poll and the Win32
// wait functions: rounded up so a wait never ends early, 0 once the deadline
// has passed, and at most a day.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace nexgate

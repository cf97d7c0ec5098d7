/*
 * Supplies the current time with a settable offset and cuts moments into calendar days at a fixed
 * UTC+8. The day functions share serviceLocal, so they agree on where midnight falls.
 */
#include "tools/control_plane/service_time.h"

#include "common/time_format.h"

#include <cstdio>

namespace orbiq::control_plane {

namespace {

constexpr std::chrono::hours serviceZoneOffset{8};

// Moves the count of seconds eight hours on and relabels it as local time: 2026-01-31T17:30:00Z
// becomes 2026-02-01 01:30.
std::chrono::local_seconds serviceLocal(Instant moment) {
  return std::chrono::local_seconds((moment + serviceZoneOffset).time_since_epoch());
}

}  // namespace

Instant ServerClock::now() const {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + offset_;
}

std::string timestampText(Instant moment) { return rfc3339WithOffset(moment, 0); }

std::string serviceDay(Instant moment) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(serviceLocal(moment))};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

int minuteOfServiceDay(Instant moment) {
  const std::chrono::local_seconds local = serviceLocal(moment);
  const auto sinceMidnight = local - std::chrono::floor<std::chrono::days>(local);
  return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(sinceMidnight).count());
}

Instant startOfServiceDay(Instant moment) {
  const std::chrono::local_seconds local = serviceLocal(moment);
  // The time since local midnight is subtracted from the UTC moment: 17:30Z is 01:30 local, so the
  // result is 16:00Z.
  return moment - (local - std::chrono::floor<std::chrono::days>(local));
}

}  // namespace orbiq::control_plane

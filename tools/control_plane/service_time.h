#pragma once

#include <chrono>
#include <string>

namespace orbiq::control_plane {

using Instant = std::chrono::sys_seconds;

// The machine's clock shifted by an offset that tests set, so that expiries
// and the free-time day can be reached without waiting.
class ServerClock {
 public:
  Instant now() const;
  std::chrono::seconds offset() const { return offset_; }
  void setOffset(std::chrono::seconds offset) { offset_ = offset; }

 private:
  std::chrono::seconds offset_{0};
};

// RFC 3339 in UTC: 2026-01-31T10:04:05Z.
std::string timestampText(Instant moment);

// The service's calendar runs on China time (UTC+8).
// The day as "YYYY-MM-DD".
std::string serviceDay(Instant moment);
// Minutes since the day's midnight.
int minuteOfServiceDay(Instant moment);
// The midnight that starts the day of the moment.
Instant startOfServiceDay(Instant moment);

}  // namespace orbiq::control_plane

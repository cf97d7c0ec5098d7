#include "common/time_format.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orbiq {

std::int64_t unixMilliseconds(std::chrono::system_clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

std::string rfc3339WithOffset(std::chrono::system_clock::time_point moment, long offsetSeconds) {
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count() + offsetSeconds;
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  std::string text = stamp;
  if (offsetSeconds == 0) return text + "Z";
  const long magnitude = std::labs(offsetSeconds);
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return text + zone;
}

std::string iso8601UtcWithFraction(std::chrono::system_clock::time_point moment) {
  const auto microseconds = std::chrono::floor<std::chrono::microseconds>(moment).time_since_epoch().count();
  const auto seconds = static_cast<std::time_t>(microseconds >= 0 ? microseconds / 1000000
                                                                  : (microseconds - 999999) / 1000000);
  const long fraction = static_cast<long>(microseconds - static_cast<std::int64_t>(seconds) * 1000000);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char stamp[80];
  if (fraction % 1000 == 0) {
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, fraction / 1000);
  } else {
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, fraction);
  }
  return stamp;
}

std::string rfc3339Local(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  return rfc3339WithOffset(moment, local.tm_gmtoff);
}

}  // namespace orbiq

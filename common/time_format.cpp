#include "common/time_format.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orbiq {
namespace {

// The calendar fields of a UTC moment, from the civil calendar itself: the
// Windows C library refuses moments before 1970.
void utcFields(std::time_t seconds, std::tm& fields) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{moment - day};
  fields = std::tm{};
  fields.tm_year = static_cast<int>(date.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.tm_hour = static_cast<int>(time.hours().count());
  fields.tm_min = static_cast<int>(time.minutes().count());
  fields.tm_sec = static_cast<int>(time.seconds().count());
}

// Seconds east of UTC of the local zone at that moment.
long localOffsetSeconds(std::time_t seconds) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
  return static_cast<long>(_mkgmtime(&local) - seconds);
#else
  localtime_r(&seconds, &local);
  return local.tm_gmtoff;
#endif
}

}  // namespace

std::int64_t unixMilliseconds(std::chrono::system_clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

std::string rfc3339WithOffset(std::chrono::system_clock::time_point moment, long offsetSeconds) {
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count() + offsetSeconds;
  std::tm fields{};
  utcFields(seconds, fields);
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
  utcFields(seconds, fields);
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

namespace {

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t index = at; index < at + count; ++index) {
    if (text[index] < '0' || text[index] > '9') return false;
    value = value * 10 + (text[index] - '0');
  }
  return true;
}

}  // namespace

std::optional<WideTimePoint> parseIso8601Wide(std::string_view text) {
  using namespace std::chrono;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !readDigits(text, 5, 2, month) ||
      text[7] != '-' || !readDigits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      !readDigits(text, 11, 2, hour) || text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' ||
      !readDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t at = 19;
  microseconds fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    long long value = 0;
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (digits < 6) {
        value = value * 10 + (text[at] - '0');
        ++digits;
      }
      ++at;
    }
    if (at == start) return std::nullopt;
    while (digits < 6) {
      value *= 10;
      ++digits;
    }
    fraction = microseconds(value);
  }
  seconds offset{0};
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !readDigits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offset = hours(offsetHours) + minutes(offsetMinutes);
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const seconds sinceEpoch = sys_days(date).time_since_epoch() + hours(hour) + minutes(minute) + seconds(second) - offset;
  return WideTimePoint(sinceEpoch + fraction);
}

std::optional<std::chrono::system_clock::time_point> parseIso8601(std::string_view text) {
  using namespace std::chrono;
  const std::optional<WideTimePoint> moment = parseIso8601Wide(text);
  if (!moment) return std::nullopt;
  constexpr microseconds latest = duration_cast<microseconds>(system_clock::duration::max()) - days(1);
  const microseconds sinceEpoch = moment->time_since_epoch();
  if (sinceEpoch > latest || sinceEpoch < -latest) return std::nullopt;
  return system_clock::time_point(duration_cast<system_clock::duration>(sinceEpoch));
}

std::string rfc3339Local(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  return rfc3339WithOffset(moment, localOffsetSeconds(seconds));
}

}  // namespace orbiq

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq {

std::int64_t unixMilliseconds(std::chrono::system_clock::time_point moment);

// RFC 3339 with seconds in the machine's local zone and its numeric offset,
// "Z" when the offset is zero: 2025-01-31T18:04:05+08:00.
std::string rfc3339Local(std::chrono::system_clock::time_point moment);

// The same form for a given offset east of UTC, in seconds.
std::string rfc3339WithOffset(std::chrono::system_clock::time_point moment, long offsetSeconds);

// ISO 8601 in UTC with milliseconds, and microseconds when they are not zero:
// 2024-03-07T01:05:00.123Z, 2024-03-07T01:05:00.123456Z.
std::string iso8601UtcWithFraction(std::chrono::system_clock::time_point moment);

// Microseconds since 1970 in 64 bits: every four-digit year fits.
using WideTimePoint = std::chrono::sys_time<std::chrono::microseconds>;

// Reads an RFC 3339 / ISO 8601 time stamp with date, time, optional fraction
// and a zone ("Z" or +hh:mm); none for anything else. Fractions below a
// microsecond are dropped.
std::optional<WideTimePoint> parseIso8601Wide(std::string_view text);

// The same on the system clock, which ends in 2262 (nanoseconds): a moment it
// cannot hold, with a day to spare, reads as none.
std::optional<std::chrono::system_clock::time_point> parseIso8601(std::string_view text);

}  // namespace orbiq

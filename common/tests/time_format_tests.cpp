#include "common/time_format.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

TEST(TimeFormat, Rfc3339WithOffsets) {
  const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1738317845)) +
                      std::chrono::milliseconds(999);  // 2025-01-31T10:04:05.999Z
  EXPECT_EQ(rfc3339WithOffset(moment, 0), "2025-01-31T10:04:05Z");
  EXPECT_EQ(rfc3339WithOffset(moment, 8 * 3600), "2025-01-31T18:04:05+08:00");
  EXPECT_EQ(rfc3339WithOffset(moment, -(3 * 3600 + 30 * 60)), "2025-01-31T06:34:05-03:30");
  EXPECT_EQ(unixMilliseconds(moment), 1738317845999);
}

TEST(TimeFormat, Iso8601UtcShowsMicrosecondsOnlyWhenPresent) {
  using namespace std::chrono;
  const system_clock::time_point base(seconds(1709773500));  // 2024-03-07T01:05:00Z
  const struct {
    system_clock::duration after;
    const char* expected;
  } cases[] = {
      {milliseconds(123), "2024-03-07T01:05:00.123Z"},
      {milliseconds(0), "2024-03-07T01:05:00.000Z"},
      {microseconds(123456), "2024-03-07T01:05:00.123456Z"},
      {microseconds(1), "2024-03-07T01:05:00.000001Z"},
      {nanoseconds(999), "2024-03-07T01:05:00.000Z"},  // below a microsecond is cut
      {microseconds(-1), "2024-03-07T01:04:59.999999Z"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(iso8601UtcWithFraction(base + entry.after), entry.expected);
  }
  EXPECT_EQ(iso8601UtcWithFraction(system_clock::time_point(microseconds(-1))), "1969-12-31T23:59:59.999999Z");
}

TEST(TimeFormat, ParsesIso8601) {
  using namespace std::chrono;
  const auto at = [](std::int64_t millisecondsSinceEpoch) {
    return system_clock::time_point(milliseconds(millisecondsSinceEpoch));
  };
  EXPECT_EQ(parseIso8601("2024-03-07T01:05:00Z"), at(1709773500000));
  EXPECT_EQ(parseIso8601("2024-03-07T01:05:00.123Z"), at(1709773500123));
  EXPECT_EQ(parseIso8601("2024-03-07T09:05:00+08:00"), at(1709773500000));
  EXPECT_EQ(parseIso8601("2024-03-06T23:35:00-01:30"), at(1709773500000));
  EXPECT_EQ(parseIso8601("2024-03-07T01:05:00.1234567Z"), at(1709773500123) + microseconds(456));
  for (const char* text : {"", "2024-03-07", "2024-03-07T01:05:00", "2024-02-30T00:00:00Z", "2024-03-07T24:00:00Z",
                           "2024-03-07T01:05:00.Z", "2024-03-07T01:05:00Zjunk", "yesterday", "2024-03-07T01:05:00+0800"}) {
    EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
  }
}

TEST(TimeFormat, MomentsTheClockCannotHoldReadAsNone) {
  // The system clock counts nanoseconds from 1970 in 64 bits: about 1677 to 2262.
  for (const char* text : {"5575-12-31T16:00:00Z", "9999-12-31T23:59:59Z", "2262-12-31T00:00:00Z",
                           "1600-01-01T00:00:00Z", "0000-01-01T00:00:00Z"}) {
    EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
  }
  EXPECT_TRUE(parseIso8601("2261-12-31T23:59:59.999999+00:00").has_value());
  EXPECT_TRUE(parseIso8601("1700-01-01T00:00:00Z").has_value());
}

TEST(TimeFormat, TheWideReadingHoldsEveryFourDigitYear) {
  using namespace std::chrono;
  const struct {
    const char* text;
    sys_days day;
    microseconds after;
  } cases[] = {
      {"9999-12-31T23:59:59Z", sys_days(year(9999) / 12 / 31), hours(23) + minutes(59) + seconds(59)},
      {"2262-04-12T00:00:00.25Z", sys_days(year(2262) / 4 / 12), milliseconds(250)},
      {"0000-01-01T08:00:00+08:00", sys_days(year(0) / 1 / 1), microseconds(0)},
      {"2024-03-07T01:05:00.1234567Z", sys_days(year(2024) / 3 / 7), minutes(65) + microseconds(123456)},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(parseIso8601Wide(item.text), WideTimePoint(item.day) + item.after) << item.text;
  }
  EXPECT_EQ(parseIso8601Wide("9999-12-31T24:00:00Z"), std::nullopt);
  EXPECT_EQ(parseIso8601Wide("10000-01-01T00:00:00Z"), std::nullopt);
}

}  // namespace
}  // namespace orbiq

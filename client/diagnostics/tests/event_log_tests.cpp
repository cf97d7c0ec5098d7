#include "client/diagnostics/event_log.h"

#include <gtest/gtest.h>

#include "common/text_pattern.h"

namespace orbiq::diagnostics {
namespace {

using std::chrono::system_clock;

const system_clock::time_point march7 = system_clock::time_point(std::chrono::seconds(1709773500));

TEST(EventLog, LineIsStampCategoryAndRedactedMessage) {
  EventLog log;
  log.add("tunnel", "connected via 203.0.113.9", march7 + std::chrono::milliseconds(123));
  log.add("auth", "login x@example.com", march7 + std::chrono::microseconds(123456));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2024-03-07T01:05:00.123Z [tunnel] connected via 203.0.*.*");
  EXPECT_EQ(lines[1], "2024-03-07T01:05:00.123456Z [auth] login x***@example.com");
}

TEST(EventLog, CategoryIsNotRedacted) {
  EventLog log;
  log.add("token=abc", "m", march7);
  EXPECT_EQ(log.lines().at(0), "2024-03-07T01:05:00.000Z [token=abc] m");
}

TEST(EventLog, KeepsTheNewest400LinesOldestFirst) {
  EventLog log;
  for (int index = 1; index <= 401; ++index) log.add("app", "line " + std::to_string(index), march7);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), EventLog::capacity);
  EXPECT_EQ(lines.front(), "2024-03-07T01:05:00.000Z [app] line 2");
  EXPECT_EQ(lines.back(), "2024-03-07T01:05:00.000Z [app] line 401");
}

TEST(EventLog, ProcessWideInstanceStampsTheCurrentTime) {
  EventLog& log = EventLog::instance();
  EXPECT_EQ(&log, &EventLog::instance());
  log.add("app", "started");
  const TextPattern shape("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.(\\d{3}|\\d{6})Z \\[app\\] started");
  EXPECT_TRUE(shape.matchesWhole(log.lines().back())) << log.lines().back();
}

}  // namespace
}  // namespace orbiq::diagnostics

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

}  // namespace
}  // namespace orbiq

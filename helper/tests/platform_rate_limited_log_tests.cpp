#include "helper/rate_limited_log.h"

#include <gtest/gtest.h>

namespace nexgate {
namespace {

using namespace std::chrono_literals;

// A client can make the helper log a refusal as fast as it connects; the log
// keeps a few lines per window and counts the rest into the next one.
TEST(RateLimitedLog, KeepsABurstPerWindowAndCountsWhatItSuppressed) {
  RateLimitedLog log(3, 10s);
  const auto start = RateLimitedLog::Clock::time_point{} + 1h;
  std::vector<std::string> written;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = log.admit("refused " + std::to_string(i), start + std::chrono::milliseconds(i));
    if (!line.empty()) written.push_back(line);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"refused 0", "refused 1", "refused 2"}));

  EXPECT_EQ(log.admit("refused late", start + 10s), "refused late (997 similar lines suppressed)");
  EXPECT_EQ(log.admit("refused again", start + 10s + 1ms), "refused again") << "the count is reported once";
}

}  // namespace
}  // namespace nexgate

/*
 * Checks how a latency timeout is clamped and what measureLatency reports for bad arguments, an
 * open port, a refused connection and a connect that gets no answer. Success leaves failure empty
 * and gives a time of 0 or more; a failure gives -1, with a wire code for bad arguments and a
 * plain message for a refusal. Most connects stay on the loopback interface, so they need no
 * network.
 */
#include "helper/tests/loopback_listener.h"
#include "helper/utility/latency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

TEST(ClampLatencyTimeout, KeepsTheLimitBetween200MsAnd10S) {
  struct Case {
    std::int64_t given;
    std::int64_t expected;
  };
  // The two int64 extremes would overflow if the number were converted to a finer unit, such as
  // nanoseconds, before being clamped.
  for (const Case& c : {Case{0, 200}, Case{-5, 200}, Case{199, 200}, Case{200, 200}, Case{1500, 1500},
                        Case{10'000, 10'000}, Case{60'000, 10'000},
                        Case{std::numeric_limits<std::int64_t>::max(), 10'000},
                        Case{std::numeric_limits<std::int64_t>::min(), 200}}) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(clampLatencyTimeout(c.given).count(), c.expected);
  }
}

TEST(MeasureLatency, RejectsMissingHostAndOutOfRangePorts) {
  struct Case {
    const char* host;
    std::int64_t port;
  };
  // 0 and 65536 are the nearest values outside the valid ports, and 2^32 does not fit in 32 bits
  // at all.
  for (const Case& c : {Case{"", 443}, Case{"127.0.0.1", 0}, Case{"127.0.0.1", -1}, Case{"127.0.0.1", 65536},
                        Case{"127.0.0.1", std::int64_t{1} << 32}}) {
    SCOPED_TRACE(::testing::Message() << '"' << c.host << "\" " << c.port);
    const LatencyOutcome outcome = measureLatency(c.host, c.port, 1000, std::nullopt);
    EXPECT_EQ(outcome.milliseconds, -1);
    ASSERT_TRUE(outcome.failure.has_value());
    ASSERT_NE(outcome.failure->coded(), nullptr);
    EXPECT_EQ(outcome.failure->toWire().code, "invalid_argument");
    EXPECT_EQ(outcome.failure->toWire().detail, "host/port");
  }
}

TEST(MeasureLatency, TimesAConnectToAListeningPort) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  const LatencyOutcome outcome = measureLatency("127.0.0.1", listener.port(), 2000, std::nullopt);
  EXPECT_FALSE(outcome.failure.has_value()) << outcome.failure->message();
  EXPECT_GE(outcome.milliseconds, 0);
  EXPECT_LT(outcome.milliseconds, 2000);
  EXPECT_TRUE(listener.acceptPending());
}

TEST(MeasureLatency, ClosedPortIsAPlainFailure) {
  const LatencyOutcome outcome = measureLatency("127.0.0.1", testing::closedLoopbackPort(), 2000, std::nullopt);
  EXPECT_EQ(outcome.milliseconds, -1);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->coded(), nullptr);
  EXPECT_THAT(outcome.failure->message(), HasSubstr("connection refused"));
}

// A zero timeout must not mean "no wait at all" nor "wait forever".
TEST(MeasureLatency, ZeroTimeoutWaitsTheMinimum) {
  testing::LoopbackListener listener(false, 0);
  ASSERT_TRUE(listener.valid());
  // Once the accept queue is full, Linux leaves a further connect unanswered rather than refusing
  // it, so only the timeout can end the call.
  listener.fillAcceptQueue();
  const auto started = Clock::now();
  const LatencyOutcome outcome = measureLatency("127.0.0.1", listener.port(), 0, std::nullopt);
  const auto took = Clock::now() - started;
  EXPECT_EQ(outcome.milliseconds, -1);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_THAT(outcome.failure->message(), HasSubstr("i/o timeout"));
  // The 0 is raised to 200 ms; the lower bound leaves 10 ms for timer rounding, and the upper one
  // tells that minimum from a very long wait.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
}

// One attempt at a documentation address, which never answers: only the
// dialled address in the error matters.
TEST(MeasureLatency, Ipv6LiteralIsDialledInBrackets) {
  const LatencyOutcome outcome = measureLatency("2001:db8::1", 443, 200, std::nullopt);
  EXPECT_EQ(outcome.milliseconds, -1);
  ASSERT_TRUE(outcome.failure.has_value());
  // The match stops before the reason, because a machine without an IPv6 route fails at once while
  // another runs into the timeout.
  EXPECT_THAT(outcome.failure->message(), HasSubstr("dial tcp [2001:db8::1]:443: "));
}

}  // namespace
}  // namespace nexgate

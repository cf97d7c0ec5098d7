#include "helper/platform/linux/name_resolution_internal.h"
#include "helper/platform/name_resolution.h"
#include "helper/tests/loopback_listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

std::vector<std::string> texts(const ResolveOutcome& outcome) {
  std::vector<std::string> result;
  for (const auto& address : outcome.addresses) result.push_back(address.text());
  return result;
}

TEST(ResolveHost, LiteralsComeBackWithoutALookup) {
  struct Case {
    const char* host;
    const char* text;
  };
  for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}, Case{"2001:DB8:0::1", "2001:db8::1"}}) {
    SCOPED_TRACE(c.host);
    for (const ResolveOutcome& outcome : {resolveHost(c.host), resolveHostWithin(c.host, 0ms)}) {
      EXPECT_EQ(outcome.error, "");
      EXPECT_EQ(texts(outcome), std::vector<std::string>{c.text});
    }
  }
}

// The resolver hands back what the system gave; writing a mapped address dotted
// is left to the caller, which can do it with unmapped().
TEST(ResolveHost, MappedLiteralStaysMappedButUnmapsToDottedForm) {
  const ResolveOutcome outcome = resolveHost("::ffff:192.0.2.7");
  ASSERT_EQ(outcome.addresses.size(), 1u);
  EXPECT_TRUE(outcome.addresses[0].isV4Mapped());
  EXPECT_EQ(outcome.addresses[0].unmapped().text(), "192.0.2.7");
}

TEST(ResolveHost, LocalhostGivesLoopbackAddressesOnceEach) {
  const ResolveOutcome outcome = resolveHostWithin("localhost", 5s);
  ASSERT_EQ(outcome.error, "");
  const auto found = texts(outcome);
  EXPECT_THAT(found, ::testing::Contains("127.0.0.1"));
  auto sorted = found;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "repeated address";
  for (const auto& address : outcome.addresses) EXPECT_FALSE(address.isV4Mapped());
}

TEST(ResolveHost, UnknownNameNamesTheHostInTheError) {
  // .invalid never resolves; without network it may also time out, same prefix.
  const ResolveOutcome outcome = resolveHostWithin("no-such-host.invalid", 3s);
  EXPECT_TRUE(outcome.addresses.empty());
  EXPECT_THAT(outcome.error, StartsWith("lookup no-such-host.invalid: "));
}

TEST(ResolveWithin, PassesAQuickAnswerThrough) {
  const auto address = *orbiq::IpAddress::parse("192.0.2.1");
  const ResolveOutcome found = detail::resolveWithin("quick.test", 5s, [&](const std::string& host) {
    EXPECT_EQ(host, "quick.test");
    return ResolveOutcome{{address}, {}};
  });
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(texts(found), std::vector<std::string>{"192.0.2.1"});

  const ResolveOutcome failed = detail::resolveWithin(
      "broken.test", 5s, [](const std::string&) { return ResolveOutcome{{}, "lookup broken.test: failure"}; });
  EXPECT_EQ(failed.error, "lookup broken.test: failure");
}

// The overrunning lookup keeps running after the caller gave up; its late
// result must land in state that is still alive and go nowhere.
TEST(ResolveWithin, OverrunIsAbandonedAndTheLateResultDropped) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> lookupDone = finished->get_future();

  const auto started = Clock::now();
  const ResolveOutcome outcome = detail::resolveWithin("slow.test", 50ms, [released, finished](const std::string&) {
    released.wait_for(5s);  // a caller that waited for this would take 5 s
    ResolveOutcome late{{*orbiq::IpAddress::parse("192.0.2.1")}, {}};
    finished->set_value();
    return late;
  });
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(outcome.error, "lookup slow.test: timed out");
  EXPECT_TRUE(outcome.addresses.empty());

  release.set_value();
  EXPECT_EQ(lookupDone.wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(20ms);  // let the thread store its result and exit
}

TEST(DialAttemptBudget, SharesTheTimeButNotBelowTwoSeconds) {
  struct Case {
    std::chrono::milliseconds remaining;
    std::size_t left;
    std::chrono::milliseconds expected;
  };
  for (const Case& c : {Case{10s, 1, 10s}, Case{10s, 2, 5s}, Case{10s, 10, 2s}, Case{3s, 3, 2s}, Case{1s, 4, 1s},
                        Case{500ms, 1, 500ms}}) {
    SCOPED_TRACE(::testing::Message() << c.remaining.count() << " ms over " << c.left);
    EXPECT_EQ(detail::dialAttemptBudget(c.remaining, c.left), c.expected);
  }
}

TEST(ConnectTcpOnce, ConnectsToAListeningPort) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  EXPECT_EQ(connectTcpOnce("127.0.0.1", listener.port(), Clock::now() + 2s), "");
  EXPECT_TRUE(listener.acceptPending());
}

TEST(ConnectTcpOnce, ResolvesAHostNameFirst) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  EXPECT_EQ(connectTcpOnce("localhost", listener.port(), Clock::now() + 5s), "");
  EXPECT_TRUE(listener.acceptPending());
}

// Only the IPv4 loopback listens on the port: ::1 refuses (or is missing), and
// the next address is tried; when all fail the first failure is reported.
TEST(DialInTurn, TriesTheNextAddressAfterAFailure) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  const auto v4 = *orbiq::IpAddress::parse("127.0.0.1");
  const auto v6 = *orbiq::IpAddress::parse("::1");
  EXPECT_EQ(detail::dialInTurn({v6, v4}, listener.port(), Clock::now() + 5s), "");
  EXPECT_TRUE(listener.acceptPending());

  const int closed = testing::closedLoopbackPort();
  EXPECT_EQ(detail::dialInTurn({v4, v6}, closed, Clock::now() + 5s),
            "dial tcp 127.0.0.1:" + std::to_string(closed) + ": connect: connection refused");
  EXPECT_EQ(detail::dialInTurn({}, closed, Clock::now() + 5s), "dial tcp: no address to dial");
}

TEST(ConnectTcpOnce, ReportsFailuresWithTheDialledAddress) {
  const int closed = testing::closedLoopbackPort();
  const std::string address = "127.0.0.1:" + std::to_string(closed);
  EXPECT_EQ(connectTcpOnce("127.0.0.1", closed, Clock::now() + 2s),
            "dial tcp " + address + ": connect: connection refused");
  EXPECT_EQ(connectTcpOnce("127.0.0.1", closed, Clock::now() - 1ms), "dial tcp " + address + ": i/o timeout");
  EXPECT_THAT(connectTcpOnce("no-such-host.invalid", 80, Clock::now() + 3s),
              StartsWith("dial tcp: lookup no-such-host.invalid: "));

}

TEST(ConnectTcpOnce, Ipv6AddressIsBracketedInErrors) {
  int closed = 0;
  {
    testing::LoopbackListener probe(true);
    if (!probe.valid()) GTEST_SKIP() << "no IPv6 loopback";
    closed = probe.port();
  }
  EXPECT_EQ(connectTcpOnce("::1", closed, Clock::now() + 2s),
            "dial tcp [::1]:" + std::to_string(closed) + ": connect: connection refused");
}

TEST(ConnectTcpOnce, UnansweredConnectEndsAtTheDeadline) {
  testing::LoopbackListener listener(false, 0);
  ASSERT_TRUE(listener.valid());
  listener.fillAcceptQueue();
  const auto started = Clock::now();
  const std::string error = connectTcpOnce("127.0.0.1", listener.port(), started + 300ms);
  const auto took = Clock::now() - started;
  EXPECT_EQ(error, "dial tcp 127.0.0.1:" + std::to_string(listener.port()) + ": i/o timeout");
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
}

TEST(ResolveWithin, LookupsStillRunningAreBounded) {
  // A caller that names hosts whose lookups hang must not pile up threads.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> started{0};
  };
  auto gate = std::make_shared<Gate>();
  const auto hanging = [gate](const std::string&) {
    ++gate->started;
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
    return ResolveOutcome{};
  };
  std::vector<std::string> errors;
  for (std::size_t call = 0; call < detail::maximumPendingLookups + 8; ++call) {
    errors.push_back(detail::resolveWithin("slow.test", 1ms, hanging).error);
  }
  EXPECT_EQ(errors.front(), "lookup slow.test: timed out");
  EXPECT_EQ(errors.back(), "lookup slow.test: too many lookups in progress");
  EXPECT_LE(detail::pendingLookups(), detail::maximumPendingLookups);
  {
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  for (int wait = 0; wait < 500 && detail::pendingLookups() > 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(detail::pendingLookups(), 0u) << "finished lookups free their places";
  EXPECT_EQ(gate->started.load(), static_cast<int>(detail::maximumPendingLookups));
  EXPECT_TRUE(detail::resolveWithin("quick.test", 1s, [](const std::string&) {
                return ResolveOutcome{{*orbiq::IpAddress::parse("192.0.2.1")}, {}};
              }).error.empty());
}

}  // namespace
}  // namespace nexgate

/*
 * Exercises name lookups with a time limit and a bounded number of threads, TCP dialling against a
 * deadline, and the latency probe that uses both. Many tests hand resolveWithin a function in
 * place of the system lookup and so decide when it answers; hanging ones wait at a gate that the
 * test opens at its end. Running lookups are counted across calls, by owner and in total, and
 * outlive a caller that gave up. Tests that leave lookups hanging must therefore open the gate and
 * wait until pendingLookups() is zero, or the next test would find places taken.
 */
#include "helper/platform/name_resolution_internal.h"
#include "helper/platform/name_resolution.h"
#include "helper/tests/loopback_listener.h"
#include "helper/utility/latency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Stands in as the owner wherever a test is not about how places are shared out.
const LookupOwner root = LookupOwner::user(0);

// Keeps order and repeats, so comparisons also catch a reordered or doubled address.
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
  // The last case shows that the text is rewritten in its short form: lower case, with the zero
  // group folded into the "::".
  for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}, Case{"2001:DB8:0::1", "2001:db8::1"}}) {
    SCOPED_TRACE(c.host);
    // A limit of 0 ms leaves no time for a lookup, so an answer shows that literals do not wait
    // for one.
    for (const ResolveOutcome& outcome : {resolveHost(c.host), resolveHostWithin(c.host, 0ms, root)}) {
      EXPECT_EQ(outcome.error, "");
      EXPECT_EQ(texts(outcome), std::vector<std::string>{c.text});
    }
  }
}

// The resolver hands back what the system gave; writing a mapped address dotted
// is left to the caller, which can do it with unmapped().
TEST(ResolveHost, MappedLiteralStaysMappedButUnmapsToDottedForm) {
  const ResolveOutcome outcome = resolveHost("::ffff:192.0.2.7");
  // Stops the test before addresses[0] is read from an empty list.
  ASSERT_EQ(outcome.addresses.size(), 1u);
  EXPECT_TRUE(outcome.addresses[0].isV4Mapped());
  EXPECT_EQ(outcome.addresses[0].unmapped().text(), "192.0.2.7");
}

TEST(ResolveHost, LocalhostGivesLoopbackAddressesOnceEach) {
  const ResolveOutcome outcome = resolveHostWithin("localhost", 5s, root);
  ASSERT_EQ(outcome.error, "");
  const auto found = texts(outcome);
  EXPECT_THAT(found, ::testing::Contains("127.0.0.1"));
  // adjacent_find sees only neighbours, so equal addresses must first be brought together: a, b, a
  // becomes a, a, b.
  auto sorted = found;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "repeated address";
  for (const auto& address : outcome.addresses) EXPECT_FALSE(address.isV4Mapped());
}

TEST(ResolveHost, UnknownNameNamesTheHostInTheError) {
  // .invalid never resolves; without network it may also time out, same prefix.
  const ResolveOutcome outcome = resolveHostWithin("no-such-host.invalid", 3s, root);
  // What follows the prefix depends on the system and the network, so only the prefix is compared.
  EXPECT_TRUE(outcome.addresses.empty());
  EXPECT_THAT(outcome.error, StartsWith("lookup no-such-host.invalid: "));
}

TEST(ResolveWithin, PassesAQuickAnswerThrough) {
  const auto address = *orbiq::IpAddress::parse("192.0.2.1");
  const ResolveOutcome found = detail::resolveWithin("quick.test", 5s, root, [&](const std::string& host) {
    EXPECT_EQ(host, "quick.test");
    return ResolveOutcome{{address}, {}};
  });
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(texts(found), std::vector<std::string>{"192.0.2.1"});

  // A failure that arrives in time must come through word for word, without a second "lookup"
  // prefix.
  const ResolveOutcome failed = detail::resolveWithin(
      "broken.test", 5s, root, [](const std::string&) { return ResolveOutcome{{}, "lookup broken.test: failure"}; });
  EXPECT_EQ(failed.error, "lookup broken.test: failure");
}

// The overrunning lookup keeps running after the caller gave up; its late
// result must land in state that is still alive and go nowhere.
TEST(ResolveWithin, OverrunIsAbandonedAndTheLateResultDropped) {
  std::promise<void> release;
  // The lookup holds its own copy of the shared future, so it can go on waiting after
  // resolveWithin has returned.
  std::shared_future<void> released = release.get_future().share();
  // A promise can only be moved; behind a shared pointer the lambda that holds it can be copied,
  // and the promise lives as long as the lookup thread needs it.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> lookupDone = finished->get_future();

  const auto started = Clock::now();
  const ResolveOutcome outcome =
      detail::resolveWithin("slow.test", 50ms, root, [released, finished](const std::string&) {
        released.wait_for(5s);  // a caller that waited for this would take 5 s
        ResolveOutcome late{{*orbiq::IpAddress::parse("192.0.2.1")}, {}};
        finished->set_value();
        return late;
      });
  // The lookup would hold out for 5 s and the limit is 50 ms, so anything under 3 s means the
  // caller did not wait for it, even on a slow machine.
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(outcome.error, "lookup slow.test: timed out");
  EXPECT_TRUE(outcome.addresses.empty());

  release.set_value();
  // Generous: a loaded machine (Wine above all) may start the thread late.
  EXPECT_EQ(lookupDone.wait_for(30s), std::future_status::ready);
  std::this_thread::sleep_for(20ms);  // let the thread store its result and exit
}

// The cases expect an even share, raised to at least 2 s but never above what remains. 10 s over
// 10 addresses gives 1 s each, raised to 2 s; 1 s over 4 gives 250 ms, raised to 2 s and cut back
// to the 1 s left.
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
  EXPECT_EQ(connectTcpOnce("127.0.0.1", listener.port(), Clock::now() + 2s, root), "");
  EXPECT_TRUE(listener.acceptPending());
}

// The name may also give ::1, where this IPv4 listener does not answer; the dial then has to move
// on to 127.0.0.1.
TEST(ConnectTcpOnce, ResolvesAHostNameFirst) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  EXPECT_EQ(connectTcpOnce("localhost", listener.port(), Clock::now() + 5s, root), "");
  EXPECT_TRUE(listener.acceptPending());
}

// Only the IPv4 loopback listens on the port: ::1 refuses (or is missing), and
// the next address is tried; when all fail the first failure is reported.
TEST(DialInTurn, TriesTheNextAddressAfterAFailure) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  const auto v4 = *orbiq::IpAddress::parse("127.0.0.1");
  const auto v6 = *orbiq::IpAddress::parse("::1");
  // ::1 comes first so that success depends on going on after a failure.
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
  EXPECT_EQ(connectTcpOnce("127.0.0.1", closed, Clock::now() + 2s, root),
            "dial tcp " + address + ": connect: connection refused");
  // The deadline has already passed, so the answer is a timeout although the port would have
  // refused at once.
  EXPECT_EQ(connectTcpOnce("127.0.0.1", closed, Clock::now() - 1ms, root), "dial tcp " + address + ": i/o timeout");
  // No address was dialled when the lookup failed, so none stands after "dial tcp".
  EXPECT_THAT(connectTcpOnce("no-such-host.invalid", 80, Clock::now() + 3s, root),
              StartsWith("dial tcp: lookup no-such-host.invalid: "));

}

TEST(ConnectTcpOnce, Ipv6AddressIsBracketedInErrors) {
  int closed = 0;
  {
    // Opened only to learn a port number on ::1. It closes at the end of the block, so that the
    // dial below is refused.
    testing::LoopbackListener probe(true);
    if (!probe.valid()) GTEST_SKIP() << "no IPv6 loopback";
    closed = probe.port();
  }
  EXPECT_EQ(connectTcpOnce("::1", closed, Clock::now() + 2s, root),
            "dial tcp [::1]:" + std::to_string(closed) + ": connect: connection refused");
}

TEST(ConnectTcpOnce, UnansweredConnectEndsAtTheDeadline) {
  testing::LoopbackListener listener(false, 0);
  ASSERT_TRUE(listener.valid());
  // With the queue full, the system leaves a further connect unanswered, neither accepted nor
  // refused, so only the deadline can end it.
  listener.fillAcceptQueue();
  const auto started = Clock::now();
  const std::string error = connectTcpOnce("127.0.0.1", listener.port(), started + 300ms, root);
  const auto took = Clock::now() - started;
  EXPECT_EQ(error, "dial tcp 127.0.0.1:" + std::to_string(listener.port()) + ": i/o timeout");
  // The lower bound leaves 50 ms of slack under the 300 ms deadline. The upper one rules out
  // waiting for the system's own, much longer connect timeout.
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
  // Shared with each lookup, because abandoned ones still use the gate after their call has
  // returned.
  auto gate = std::make_shared<Gate>();
  const auto hanging = [gate](const std::string&) {
    ++gate->started;
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
    return ResolveOutcome{};
  };
  std::vector<std::string> errors;
  // Abandoned ones first fill their own pool, then keep their caller's places.
  const std::size_t startable = detail::abandonedLookups + detail::lookupsPerOwner;
  // Every call gives up after 1 ms while its lookup hangs on, so places are only used up. The
  // eight calls beyond startable must be refused.
  for (std::size_t call = 0; call < startable + 8; ++call) {
    errors.push_back(detail::resolveWithin("slow.test", 1ms, root, hanging).error);
  }
  EXPECT_EQ(errors.front(), "lookup slow.test: timed out");
  EXPECT_EQ(errors.back(), "lookup slow.test: too many lookups in progress");
  EXPECT_LE(detail::pendingLookups(), detail::maximumLookupThreads);
  {
    // The flag changes under the mutex; otherwise a lookup that had just found it false could miss
    // the wake-up and wait for good.
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  // Polls for up to 3000 times 10 ms, about 30 s, since the threads end in their own time.
  for (int wait = 0; wait < 3000 && detail::pendingLookups() > 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(detail::pendingLookups(), 0u) << "finished lookups free their places";
  // Refused calls never ran their function, so the count stops at exactly startable.
  EXPECT_EQ(gate->started.load(), static_cast<int>(startable));
  EXPECT_TRUE(detail::resolveWithin("quick.test", 1s, root, [](const std::string&) {
                return ResolveOutcome{{*orbiq::IpAddress::parse("192.0.2.1")}, {}};
              }).error.empty());
}


// Lookups that hang until the test ends, as lookups of names whose DNS never
// answers do. Each test leaves no lookup thread behind.
class LookupShares : public ::testing::Test {
 protected:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<std::size_t> started{0};
  };

  // The order matters: the gate opens first, so that the callers return at once instead of sitting
  // out limits of up to 10 s when they are joined. Waiting for zero pending lookups then covers
  // the abandoned threads, which nobody joins.
  void TearDown() override {
    {
      const std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->opened.notify_all();
    callers_.clear();  // joins
    for (int wait = 0; wait < 1000 && detail::pendingLookups() > 0; ++wait) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(detail::pendingLookups(), 0u);
  }

  detail::BlockingLookup hanging() const {
    // Captures the gate and not the fixture, as an abandoned lookup may run on without its caller.
    return [gate = gate_](const std::string&) {
      ++gate->started;
      std::unique_lock lock(gate->mutex);
      gate->opened.wait(lock, [&] { return gate->open; });
      return ResolveOutcome{};
    };
  }

  // Counts every lookup started since the test began, not those still running.
  std::size_t started() const { return gate_->started.load(); }

  // Callers for the owner, each making `attempts` hanging lookups in turn.
  // Returns once every attempt has started its lookup or been refused; with
  // short limits, once every caller is done.
  void flood(LookupOwner owner, std::size_t callers, std::chrono::milliseconds limit, std::size_t attempts = 1) {
    // Counters run on through the whole test, so each flood measures from where the last one
    // ended.
    const std::size_t before = started() + refused_;
    std::vector<std::jthread> batch;
    for (std::size_t caller = 0; caller < callers; ++caller) {
      // Owner, limit and attempts are copied, because with long limits these threads outlive the
      // call to flood.
      batch.emplace_back([this, owner, limit, attempts] {
        for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
          const std::string error = detail::resolveWithin("slow.test", limit, owner, hanging()).error;
          if (error == "lookup slow.test: too many lookups in progress") ++refused_;
          if (error == "lookup slow.test: timed out") ++timedOut_;
        }
      });
    }
    // Destroying the jthreads joins them, so the counters are final when a flood with a short
    // limit returns.
    if (limit < 1s) return;  // the batch joins here
    // An attempt is settled once it has started or been refused: 3 callers with 2 attempts each
    // need a rise of 6.
    const auto settled = [&] { return started() + refused_ - before >= callers * attempts; };
    for (int wait = 0; wait < 1000 && !settled(); ++wait) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(settled());
    // Keeps the callers hanging, and their places taken, until TearDown joins them.
    for (auto& caller : batch) callers_.push_back(std::move(caller));
  }

  // Returns the error text, empty when a place was free and the lookup went through.
  static std::string quickLookup(LookupOwner owner) {
    return detail::resolveWithin("quick.test", 2s, owner, [](const std::string&) {
             return ResolveOutcome{{*orbiq::IpAddress::parse("192.0.2.1")}, {}};
           }).error;
  }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::atomic<std::size_t> refused_{0};
  std::atomic<std::size_t> timedOut_{0};
  // Declared last and so destroyed first: the threads are joined while the gate and the counters
  // they use still exist.
  std::vector<std::jthread> callers_;
};

constexpr const char* refusal = "lookup quick.test: too many lookups in progress";

TEST_F(LookupShares, OneUserFillingItsShareLeavesEveryoneElseTheirs) {
  const LookupOwner flooder = LookupOwner::user(1000);
  // One user asks for as many places as all users have together, yet gets only lookupsPerOwner of
  // them.
  flood(flooder, detail::userLookups, 10s);
  EXPECT_EQ(started(), detail::lookupsPerOwner);
  EXPECT_EQ(quickLookup(flooder), refusal);
  for (const LookupOwner& other :
       {root, LookupOwner::user(1001), LookupOwner::unnamedCaller(), LookupOwner::killSwitch()}) {
    // Packs kind and uid into one number for the failure text: kind 2 with uid 1001 would show as
    // 201001.
    SCOPED_TRACE(static_cast<int>(other.kind) * 100000 + static_cast<int>(other.uid));
    EXPECT_EQ(quickLookup(other), "");
  }
}

TEST_F(LookupShares, AllUsersTogetherLeaveTheKillSwitchItsReserve) {
  for (std::uint32_t uid = 1000; uid < 1016; ++uid) flood(LookupOwner::user(uid), detail::lookupsPerOwner, 10s);
  EXPECT_EQ(started(), detail::userLookups);
  // User 2000 holds no place of its own, so this refusal can only come from the joint limit.
  EXPECT_EQ(quickLookup(LookupOwner::user(2000)), refusal) << "users together are capped";

  // One lookup per brand host, all at once, while users hold all of theirs.
  const std::size_t before = started();
  flood(LookupOwner::killSwitch(), detail::killSwitchLookups, 10s);
  EXPECT_EQ(started() - before, detail::killSwitchLookups);
  EXPECT_EQ(quickLookup(LookupOwner::killSwitch()), refusal) << "the reserve is bounded too";
}

TEST_F(LookupShares, ACallerThatGivesUpFreesItsPlaceUntilTheAbandonedPoolIsFull) {
  const LookupOwner user = LookupOwner::user(1000);
  // A single caller makes these attempts one after another. Each times out after 20 ms, and its
  // lookup moves to the abandoned pool, giving the place back to the user.
  flood(user, 1, 20ms, detail::abandonedLookups);
  EXPECT_EQ(timedOut_.load(), detail::abandonedLookups);
  EXPECT_EQ(quickLookup(user), "") << "places are free right after each time limit";

  // Now abandoned lookups keep their places until they end.
  flood(user, 1, 20ms, detail::lookupsPerOwner);
  EXPECT_EQ(timedOut_.load(), detail::abandonedLookups + detail::lookupsPerOwner);
  // The user's share is now filled by lookups that nobody waits for any more, and they count
  // against it all the same.
  EXPECT_EQ(quickLookup(user), refusal);
  EXPECT_EQ(quickLookup(LookupOwner::user(1001)), "");
  EXPECT_EQ(detail::pendingLookups(), detail::abandonedLookups + detail::lookupsPerOwner);
}

TEST_F(LookupShares, ThreadsStayBoundedUnderAFloodFromManyOwners) {
  // 40 users make 10 attempts each; with the 40 attempts of each of the next two owners that is
  // 480, none of which frees its thread before TearDown.
  for (std::uint32_t uid = 1000; uid < 1040; ++uid) flood(LookupOwner::user(uid), 1, 1ms, 10);
  flood(LookupOwner::killSwitch(), 4, 1ms, 10);
  flood(LookupOwner::unnamedCaller(), 4, 1ms, 10);
  EXPECT_LE(detail::pendingLookups(), detail::maximumLookupThreads);
  EXPECT_LE(started(), detail::maximumLookupThreads);
  // The lower bound shows that the flood really filled these places, so the upper bounds above
  // were put to the test.
  EXPECT_GE(started(), detail::abandonedLookups + detail::userLookups) << "the abandoned pool and every user place";
}

// The latency command's lookup is its caller's: a full share refuses that
// caller's probe and nobody else's.
TEST_F(LookupShares, LatencyProbesCountAgainstTheirCaller) {
  testing::LoopbackListener listener;
  ASSERT_TRUE(listener.valid());
  flood(LookupOwner::user(1000), detail::lookupsPerOwner, 10s);
  const auto probe = [&](const std::optional<PeerCredentials>& caller) {
    // Takes a name on purpose: an address literal needs no lookup and would never meet the limit.
    return measureLatency("localhost", listener.port(), 5000, caller);
  };
  const LatencyOutcome refused = probe(PeerCredentials{1000, 1000, 1, {}});
  EXPECT_EQ(refused.milliseconds, -1);
  ASSERT_TRUE(refused.failure.has_value());
  EXPECT_EQ(refused.failure->message(), "dial tcp: lookup localhost: too many lookups in progress");
  // A failed probe gives -1, so zero or more means that it connected.
  EXPECT_GE(probe(PeerCredentials{1001, 1001, 1, {}}).milliseconds, 0);
  EXPECT_GE(probe(std::nullopt).milliseconds, 0);
}

}  // namespace
}  // namespace nexgate

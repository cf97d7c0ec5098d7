#include "helper/utility/caller_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;

// The timeout only keeps a faulty version from hanging; nothing here depends on speed.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A thread that takes a turn for a caller, holds it until let go, then gives it back.
class Taker {
 public:
  Taker(CallerTurns& turns, std::uint32_t caller)
      : thread_([this, &turns, caller] {
          const CallerTurns::Turn turn = turns.take(caller);
          got_ = true;
          while (!letGo_) std::this_thread::sleep_for(1ms);
        }) {}
  ~Taker() {
    letGo_ = true;
    thread_.join();
  }
  Taker(const Taker&) = delete;
  Taker& operator=(const Taker&) = delete;

  bool got() const { return got_; }

 private:
  std::atomic<bool> got_{false};
  std::atomic<bool> letGo_{false};
  std::thread thread_;
};

// The turns are declared after the takers, so they are given back first and
// no taker is left blocked when a check fails.

TEST(CallerTurns, OneCallerWaitsForItsOwnEarlierTurnWhileOthersGoAhead) {
  CallerTurns turns(2);
  std::optional<Taker> second;
  std::optional<Taker> other;
  std::optional<CallerTurns::Turn> first(turns.take(1000));
  second.emplace(turns, 1000);
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  EXPECT_FALSE(second->got());

  other.emplace(turns, 1001);
  EXPECT_TRUE(eventually([&] { return other->got(); })) << "a waiting caller held up another one";

  first.reset();
  EXPECT_TRUE(eventually([&] { return second->got(); }));
}

TEST(CallerTurns, AtMostTwoRunAtOnce) {
  CallerTurns turns(2);
  std::optional<Taker> third;
  std::optional<CallerTurns::Turn> first(turns.take(1000));
  const CallerTurns::Turn second = turns.take(1001);
  third.emplace(turns, 1002);
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; }));
  EXPECT_FALSE(third->got());
  first.reset();
  EXPECT_TRUE(eventually([&] { return third->got(); }));
}

// Otherwise a caller that asks again right away could keep the others waiting.
TEST(CallerTurns, ANewcomerDoesNotOvertakeACallerAlreadyWaiting) {
  CallerTurns turns(1);
  std::atomic<bool> waiterServed{false};
  std::optional<std::jthread> waiter;
  std::optional<CallerTurns::Turn> first(turns.take(1000));
  waiter.emplace([&] {
    const CallerTurns::Turn turn = turns.take(1001);
    waiterServed = true;
  });
  ASSERT_TRUE(eventually([&] { return turns.waiting() == 1; })) << "the waiter got a turn already held";
  first.reset();
  {
    const CallerTurns::Turn again = turns.take(1000);
    EXPECT_TRUE(waiterServed) << "the newcomer went before the caller already waiting";
  }
  waiter.reset();
}

}  // namespace
}  // namespace nexgate

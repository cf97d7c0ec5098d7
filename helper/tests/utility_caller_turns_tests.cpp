#include "helper/utility/caller_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;

// Only a guard against hanging; no test depends on how fast this is.
void waitForWaiters(const CallerTurns& turns, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (turns.waiting() != count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(turns.waiting(), count);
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

TEST(CallerTurns, OneCallerWaitsForItsOwnEarlierTurnWhileOthersGoAhead) {
  CallerTurns turns(2);
  std::optional<CallerTurns::Turn> first(turns.take(1000));
  const Taker second(turns, 1000);
  waitForWaiters(turns, 1);
  EXPECT_FALSE(second.got());

  // The waiting caller does not hold up another one while a turn is free.
  { const CallerTurns::Turn other = turns.take(1001); }

  first.reset();
  waitForWaiters(turns, 0);
}

TEST(CallerTurns, AtMostTwoRunAtOnce) {
  CallerTurns turns(2);
  std::optional<CallerTurns::Turn> first(turns.take(1000));
  const CallerTurns::Turn second = turns.take(1001);
  const Taker third(turns, 1002);
  waitForWaiters(turns, 1);
  EXPECT_FALSE(third.got());
  first.reset();
  waitForWaiters(turns, 0);
}

// Otherwise a caller that asks again right away could keep the others waiting.
TEST(CallerTurns, ANewcomerDoesNotOvertakeACallerAlreadyWaiting) {
  CallerTurns turns(1);
  std::optional<CallerTurns::Turn> first(turns.take(1000));
  std::atomic<bool> waiterServed{false};
  std::thread waiter([&] {
    const CallerTurns::Turn turn = turns.take(1001);
    waiterServed = true;
  });
  waitForWaiters(turns, 1);
  first.reset();
  { const CallerTurns::Turn again = turns.take(1000); EXPECT_TRUE(waiterServed); }
  waiter.join();
}

}  // namespace
}  // namespace nexgate

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

namespace nexgate {

// Turns for costly work that any caller may ask for as often as it likes: one
// turn at a time per caller, and at most `overall` at once. The others wait
// and are served in the order they came, except that a waiter whose caller
// already holds a turn lets those behind it pass, so one caller's many
// connections cannot crowd out the rest.
class CallerTurns {
 public:
  // Held while the work runs; the turn passes on when it is destroyed.
  class Turn {
   public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend class CallerTurns;
    Turn(CallerTurns* turns, std::uint32_t caller) : turns_(turns), caller_(caller) {}
    CallerTurns* turns_;
    std::uint32_t caller_;
  };

  explicit CallerTurns(std::size_t overall) : overall_(overall) {}
  CallerTurns(const CallerTurns&) = delete;
  CallerTurns& operator=(const CallerTurns&) = delete;

  // Blocks until it is this caller's turn.
  Turn take(std::uint32_t caller);
  // How many are waiting for a turn right now.
  std::size_t waiting() const;

 private:
  using Queue = std::list<std::uint32_t>;
  Queue::const_iterator next() const;
  bool holds(std::uint32_t caller) const;
  void release(std::uint32_t caller);

  const std::size_t overall_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Queue queue_;
  std::vector<std::uint32_t> running_;
};

}  // namespace nexgate

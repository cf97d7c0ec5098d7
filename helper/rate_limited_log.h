#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace nexgate {

// A log line that a client can provoke at will (a refused connection, say):
// at most `burst` lines per window reach the log; the rest are counted and
// summed up in the next line that passes ("(N similar lines suppressed)").
class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimitedLog(std::size_t burst = 10, Clock::duration window = std::chrono::seconds(10))
      : burst_(burst), window_(window) {}

  // The line to write now, or empty when this one is suppressed.
  std::string admit(std::string_view message, Clock::time_point now = Clock::now()) {
    const std::lock_guard lock(mutex_);
    if (now - windowStart_ >= window_) {
      windowStart_ = now;
      written_ = 0;
    }
    if (written_ >= burst_) {
      ++suppressed_;
      return {};
    }
    ++written_;
    std::string line(message);
    if (suppressed_ > 0) {
      line += " (" + std::to_string(suppressed_) + " similar lines suppressed)";
      suppressed_ = 0;
    }
    return line;
  }

  // Writes the line unless it is suppressed.
  void write(std::string_view message);

 private:
  std::mutex mutex_;
  const std::size_t burst_;
  const Clock::duration window_;
  Clock::time_point windowStart_{};
  std::size_t written_ = 0;
  std::uint64_t suppressed_ = 0;
};

}  // namespace nexgate

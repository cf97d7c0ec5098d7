#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::diagnostics {

// The client's only diagnostic record: at most 400 redacted lines in memory,
// oldest dropped first, never written to disk. A line is the UTC time stamp,
// " [", the category, "] " and the redacted message.
class EventLog {
 public:
  static constexpr std::size_t capacity = 400;

  // The one process-wide log, created on first use.
  static EventLog& instance();

  // Never fails: a line that cannot be stored is dropped.
  void add(std::string_view category, std::string_view message);
  void add(std::string_view category, std::string_view message, std::chrono::system_clock::time_point moment);

  // The stored lines, oldest first.
  std::vector<std::string> lines() const;

 private:
  // The client writes from the user-interface thread; the lock only keeps a
  // stray background writer from corrupting the queue.
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace orbiq::diagnostics

#include "client/diagnostics/event_log.h"

#include "client/diagnostics/log_redaction.h"
#include "common/time_format.h"

namespace orbiq::diagnostics {

EventLog& EventLog::instance() {
  static EventLog log;
  return log;
}

void EventLog::add(std::string_view category, std::string_view message) {
  add(category, message, std::chrono::system_clock::now());
}

void EventLog::add(std::string_view category, std::string_view message,
                   std::chrono::system_clock::time_point moment) {
  try {
    std::string line = iso8601UtcWithFraction(moment);
    line += " [";
    line += category;
    line += "] ";
    line += redactLogMessage(message);
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    while (lines_.size() > capacity) lines_.pop_front();
  } catch (...) {
    // Out of memory while logging: losing the line beats failing the caller.
  }
}

std::vector<std::string> EventLog::lines() const {
  const std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

}  // namespace orbiq::diagnostics

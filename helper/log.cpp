#include "helper/log.h"

#include "helper/rate_limited_log.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

namespace nexgate {

void logLine(std::string_view message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, stampLength);
  line += message;
  line += '\n';
  const char* cursor = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, cursor, left);
    if (written <= 0) return;  // nowhere to log to: give up quietly
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
}

void RateLimitedLog::write(std::string_view message) {
  const std::string line = admit(message);
  if (!line.empty()) logLine(line);
}

}  // namespace nexgate

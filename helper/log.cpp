#include "helper/log.h"

#include "helper/rate_limited_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <string>

namespace nexgate {

void logLine(std::string_view message) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  const std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, stampLength);
  line += message;
  line += '\n';
  const char* cursor = line.data();
  std::size_t left = line.size();
#ifdef _WIN32
  // One write per line on the raw handle, as on Linux: lines of threads never interleave.
  const HANDLE standardError = ::GetStdHandle(STD_ERROR_HANDLE);
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE ||
        !::WriteFile(standardError, cursor, chunk, &written, nullptr) || written == 0) {
      return;  // nowhere to log to (a service has no console): give up quietly
    }
    cursor += written;
    left -= written;
  }
#else
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, cursor, left);
    if (written <= 0) return;  // nowhere to log to: give up quietly
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
#endif
}

void RateLimitedLog::write(std::string_view message) {
  const std::string line = admit(message);
  if (!line.empty()) logLine(line);
}

}  // namespace nexgate

#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace nexgate {

// A client connection to the helper's endpoint, used by the command line of the
// helper itself to reach the running service.
class PipeClientConnection {
 public:
  virtual ~PipeClientConnection() = default;
  // Writes all bytes before the deadline; the error text, empty on success.
  virtual std::string writeAll(std::string_view bytes, std::chrono::steady_clock::time_point deadline) = 0;
  // Reads up to and including the next line feed (which is dropped) before the deadline.
  // The error text, empty on success. A line cut by end of stream is an error.
  virtual std::string readLine(std::string& line, std::chrono::steady_clock::time_point deadline) = 0;
};

struct PipeConnectResult {
  std::unique_ptr<PipeClientConnection> connection;
  std::string error;  // set when connection is null
};

// Connects to the named endpoint; while the server is busy (backlog full) it keeps
// trying up to waitLimit. A missing or refusing endpoint fails at once.
PipeConnectResult connectPipe(std::string_view name, std::chrono::milliseconds waitLimit);

// For the connections' reads: moves the first whole line of what was received
// into line, its line feed dropped; false while no line is whole yet.
inline bool takeWholeLine(std::string& received, std::string& line) {
  const auto end = received.find('\n');
  if (end == std::string::npos) return false;
  line.assign(received, 0, end);
  received.erase(0, end + 1);
  return true;
}

}  // namespace nexgate

#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>

namespace orbiq::platform {

// Failures of the helper pipe carry the Windows error number the client
// reports in its details ("pipe 2"), whatever the platform, so that details
// read the same everywhere.
namespace pipe_error {
inline constexpr int fileNotFound = 2;   // no helper listening
inline constexpr int accessDenied = 5;
inline constexpr int brokenPipe = 109;   // the peer closed; ends reading normally
inline constexpr int timedOut = 121;     // the worker's own I/O limit ran out
inline constexpr int pipeBusy = 231;
inline constexpr int generalFailure = 31;
inline constexpr int answerTooLarge = -2;
}  // namespace pipe_error

class PipeError : public std::exception {
 public:
  explicit PipeError(int code) : code_(code), text_("pipe " + std::to_string(code)) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int code_;
  std::string text_;
};

// One open connection to the helper. Blocking; used by one worker thread.
class PipeChannel {
 public:
  virtual ~PipeChannel() = default;
  // Writes some of the bytes and says how many; throws PipeError.
  virtual std::size_t write(const char* bytes, std::size_t count) = 0;
  // Reads up to capacity bytes; 0 at the end of the stream; throws PipeError.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// Where the helper listens. open() makes one attempt; when every instance is
// busy it waits up to busyWait for one to come free and then throws
// PipeError(231), so that the caller can try again.
class PipeEndpoint {
 public:
  virtual ~PipeEndpoint() = default;
  // ioLimit bounds each later read and write, so that a worker whose caller has
  // given up does not wait on a silent helper for ever.
  virtual std::unique_ptr<PipeChannel> open(std::chrono::milliseconds ioLimit) const = 0;
  // Whether the endpoint belongs to the system (on Linux: a socket file owned
  // by root), as the helper's does; asked before anything secret is sent.
  virtual bool ownedBySystem() const = 0;
};

// The helper's endpoint for a pipe name on this platform: its fixed place in a
// release build; the development build honours NEXGATE_PIPE_DIR.
std::shared_ptr<const PipeEndpoint> helperPipeEndpoint(const std::string& pipeName,
                                                       std::chrono::milliseconds busyWait = std::chrono::seconds(2));

}  // namespace orbiq::platform

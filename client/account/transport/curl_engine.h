#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/account/transport/https_types.h"

namespace orbiq::account {

// What one transfer needs beyond the request: where the host's name points
// (resolved by the caller, per request), the trusted roots and the limits.
struct TransferSetup {
  HttpRequest request;
  std::string host;
  int port = 443;
  std::vector<std::string> addresses;  // tried one after another
  std::string trustedRootsPem;
  std::string userAgent;
  std::chrono::milliseconds connectLimit{16000};
  // The whole transfer, connection to last byte; none for a long-lived stream
  // its reader bounds by silence.
  std::optional<std::chrono::milliseconds> totalLimit;
};

// How a transfer ended.
struct TransferOutcome {
  bool succeeded = false;
  // Bytes of the request went out (or an answer came): the server may have
  // acted on it. Without, the host was never reached and another may be tried.
  bool requestSent = false;
  bool tlsError = false;
  bool timedOut = false;  // a limit of the transfer ran out
  std::string detail;
};

// What a sink does with a piece of the body.
enum class ChunkVerdict {
  taken,   // consumed
  pause,   // not consumed: libcurl keeps it and the transfer waits for resume()
  stop,    // not consumed: the transfer ends
};

// Receives a transfer's events on the engine's thread.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // A connection stands (new or reused) and the request is about to go out.
  virtual void requestGoing() = 0;
  virtual void head(HttpResponseHead head) = 0;
  virtual ChunkVerdict chunk(std::string_view bytes) = 0;
  virtual void done(TransferOutcome outcome) = 0;
};

// libcurl's multi interface on one thread of its own: every transfer of the
// application shares its connection cache, and the UI thread never blocks on
// the network. Connections left idle for idleLimit, with no transfer running,
// are closed (libcurl alone would only stop reusing them). Qt-free.
class CurlEngine {
 public:
  struct Transfer;  // one transfer's handle and state, engine thread only

  explicit CurlEngine(std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  // Starts a transfer; its events go to the sink until done() or cancel().
  std::uint64_t start(TransferSetup setup, std::shared_ptr<TransferSink> sink);
  // Stops a transfer; its sink hears nothing more. Unknown ids are ignored.
  void cancel(std::uint64_t id);
  // Lets a transfer that its sink paused go on. Unknown ids are ignored.
  void resume(std::uint64_t id);
  // Ends every transfer (their sinks hear "shut down") and joins the engine's
  // thread; later transfers fail at once. Safe to repeat; the destructor does it.
  void stop();

 private:
  void run();
  void addTransfer(std::uint64_t id, TransferSetup setup, std::shared_ptr<TransferSink> sink);
  void finishTransfer(std::uint64_t id, int result);

  void closeIdleConnections();

  void* multi_ = nullptr;  // CURLM*; replaced only under mutex_, which every wake-up takes
  const std::chrono::milliseconds idleLimit_;
  std::chrono::steady_clock::time_point idleSince_;
  bool connectionsMayBeOpen_ = false;
  std::mutex mutex_;
  std::deque<std::tuple<std::uint64_t, TransferSetup, std::shared_ptr<TransferSink>>> toStart_;
  std::deque<std::uint64_t> toCancel_;
  std::deque<std::uint64_t> toResume_;
  bool stopping_ = false;
  bool stopped_ = false;  // the thread has been joined
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;  // engine thread only
  std::thread thread_;
};

}  // namespace orbiq::account

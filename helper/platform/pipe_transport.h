#pragma once

#include "common/platform/pipe_location.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate {

// The helper's one local endpoint. On Windows a named pipe under "\\.\pipe\";
// elsewhere a stream socket whose file name is the pipe name.
inline constexpr std::string_view pipeName = "xzh-611byrwiw088jyx45175";

// Who is at the other end of a connection, as the system vouches for it.
struct PeerCredentials {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::int32_t pid = 0;
  // The supplementary groups the peer held when it connected; empty when the
  // transport cannot tell, which leaves only the primary group.
  std::vector<std::uint32_t> groups;
};

// How long a client may take to read one answer. A client that sends requests
// and never reads would otherwise hold its connection, its thread and its
// buffers for ever.
inline constexpr std::chrono::milliseconds answerWriteTimeLimit{10'000};

// One accepted client connection, byte stream.
class PipeConnection {
 public:
  virtual ~PipeConnection() = default;
  // The peer's identity; nullopt when the transport cannot tell.
  virtual std::optional<PeerCredentials> peer() const { return std::nullopt; }
  // Bytes read (> 0), 0 at end of stream, < 0 on a read error.
  virtual std::ptrdiff_t read(char* buffer, std::size_t capacity) = 0;
  // Writes everything; false when the peer is gone, writing failed or the peer
  // did not take it all within answerWriteTimeLimit.
  virtual bool writeAll(std::string_view bytes) = 0;
};

class PipeListener {
 public:
  virtual ~PipeListener() = default;
  // Blocks until a permitted client connects; nullptr once the listener is closed
  // (or accepting failed for good). Refused peers are closed and logged inside.
  virtual std::unique_ptr<PipeConnection> accept() = 0;
  // Stops accepting; a blocked accept() returns nullptr. Safe from any thread, idempotent.
  virtual void close() = 0;
};

struct ListenResult {
  std::unique_ptr<PipeListener> listener;
  std::string error;  // set when listener is null
};

ListenResult listenPipe(std::string_view name);

// The right to serve a pipe name, held by one helper process at a time and
// given up when destroyed (or when the process ends, however it ends).
class EndpointClaim {
 public:
  virtual ~EndpointClaim() = default;
};

struct ClaimResult {
  std::unique_ptr<EndpointClaim> claim;
  std::string error;  // set when claim is null: another helper holds it, or the claim failed
};

// Claims the pipe name before anything of an earlier helper is touched, so a
// second process can never undo what a running one set up.
ClaimResult claimEndpoint(std::string_view name);

// Where the endpoint of a pipe name lives on this platform (for messages and clients).
using orbiq::pipeLocation;

}  // namespace nexgate

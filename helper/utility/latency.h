#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/protocol/outcome.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nexgate {

struct LatencyOutcome {
  std::int64_t milliseconds = -1;  // -1 whenever failure is set
  MaybeFailure failure;
};

// The time limit of one probe: below 200 ms becomes 200 ms, above 10 s becomes 10 s.
std::chrono::milliseconds clampLatencyTimeout(std::int64_t timeoutMs);

// Times one TCP connect to host:port (a host name is resolved within the same
// limit, counted against the caller: nullopt when the transport cannot name
// it) and closes the connection at once. Whole milliseconds, truncated.
LatencyOutcome measureLatency(std::string_view host, std::int64_t port, std::int64_t timeoutMs,
                              const std::optional<PeerCredentials>& caller);

}  // namespace nexgate

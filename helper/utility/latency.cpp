#include "helper/utility/latency.h"

#include "helper/platform/name_resolution.h"

#include <algorithm>

namespace nexgate {

std::chrono::milliseconds clampLatencyTimeout(std::int64_t timeoutMs) {
  return std::chrono::milliseconds(std::clamp<std::int64_t>(timeoutMs, 200, 10'000));
}

LatencyOutcome measureLatency(std::string_view host, std::int64_t port, std::int64_t timeoutMs,
                              const std::optional<PeerCredentials>& caller) {
  if (port < 1 || port > 65535 || host.empty()) {
    return {-1, CodedError(error_code::invalidArgument, "host/port")};
  }
  // The clock starts before resolution: a slow resolver is part of what the user waits for.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + clampLatencyTimeout(timeoutMs);
  // The dialled address is host:port, bracketed when the host holds a colon
  // (IPv6); connectTcpOnce names it that way in its errors.
  const LookupOwner owner = caller ? LookupOwner::user(caller->uid) : LookupOwner::unnamedCaller();
  std::string error = connectTcpOnce(host, static_cast<int>(port), deadline, owner);
  if (!error.empty()) return {-1, Failure::plain(std::move(error))};
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return {std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), std::nullopt};
}

}  // namespace nexgate

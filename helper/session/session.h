#pragma once

#include "common/endpoint.h"
#include "helper/protocol/outcome.h"
#include "helper/protocol/wire_records.h"
#include "helper/session/last_error_file.h"
#include "helper/session/session_environment.h"
#include "helper/session/tunnel_parts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nexgate {

struct ValidatedConfig;

namespace tunnel_state {
inline constexpr std::string_view disconnected = "disconnected";
inline constexpr std::string_view connecting = "connecting";
inline constexpr std::string_view connected = "connected";
inline constexpr std::string_view failed = "failed";
}  // namespace tunnel_state

// The one tunnel session of the helper. One lock serialises every operation on
// it; "start" holds it for its whole run, so other requests never observe the
// "connecting" state. The engine's own lock is only ever taken inside it.
class Session {
 public:
  explicit Session(SessionEnvironment environment);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Brings the tunnel up. Every failure is also written to the last-error file.
  MaybeFailure start(const StartArgs& args);
  void stop();
  // The final stop before the process ends: stops everything, and every later
  // "start" fails ("engine_failed" / "helper is stopping"). Safe to repeat.
  void close();
  // Stops everything and reports what was undone.
  std::string restore();

  nlohmann::json statusMap() const;
  nlohmann::json statsMap() const;

  struct BrandResolution {
    std::vector<std::string> addresses;
    MaybeFailure failure;
  };
  // Resolves one of the brand hosts of the last successful start for the client.
  BrandResolution resolveBrand(std::string_view host) const;

  const SessionEnvironment& environment() const { return state_->environment; }

 private:
  // Everything the lock guards.
  struct Tunnel {
    std::shared_ptr<RunningEngine> eng;
    std::uint64_t engGen = 0;  // raised whenever the current engine is replaced or let go
    std::unique_ptr<ArmedFirewall> wfp;
    bool killSwitch = false;
    bool blockLan = false;
    std::string iface;
    std::vector<std::string> nodes;       // of the last successful start; survive a stop
    std::vector<std::string> brandHosts;  // likewise
    std::vector<orbiq::IpAddress> allowIPs;
    std::optional<std::chrono::system_clock::time_point> started;
    std::chrono::steady_clock::time_point startedSteady;  // for uptime, immune to clock changes
    std::string state{tunnel_state::disconnected};
    std::string lastErr;
    std::string lastDetail;
  };

  // Shared with exit handlers, which may still run on their own threads while
  // the session goes away.
  struct State {
    explicit State(SessionEnvironment environmentOfSession) : environment(std::move(environmentOfSession)) {}
    SessionEnvironment environment;
    LastErrorRecord lastError{environment.lastErrorFile};
    std::mutex mu;
    // Starts are checked one at a time, so however many clients send one at
    // once, only one parsed configuration exists beside the running engine's.
    std::mutex startMu;
    Tunnel tunnel;
    bool closing = false;  // set by close(): no tunnel may come up any more

    MaybeFailure startLocked(const StartArgs& args, ValidatedConfig& validated, bool killSwitch,
                             std::uint64_t ticket, const std::shared_ptr<State>& self);
    MaybeFailure armLocked(const std::vector<orbiq::IpAddress>& allowList, bool blockLan);
    void clearFirewallLocked();
    void failLocked(std::string_view code, const std::string& detail, std::uint64_t ticket);
    void stopEngineLocked();
    void stopLocked();
    bool connectedLocked() const;
  };

  static void onEngineExit(const std::weak_ptr<State>& weakState, const RunningEngine* engine,
                           std::uint64_t generation);

  std::shared_ptr<State> state_;
};

}  // namespace nexgate

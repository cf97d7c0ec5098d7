/*
 * Runs the tunnel session: brings it up, tears it down and answers questions about it. A start is
 * validated under startMu alone, then startLocked changes the shared Tunnel under mu, in the order
 * filters, old engine, new engine, interface permission. Stop, close and restore meet in
 * stopLocked, while an engine that exits by itself comes back through onEngineExit. Methods ending
 * in Locked expect mu to be held already. Locks nest in the order startMu, mu, then the last-error
 * record's own.
 */
#include "helper/session/session.h"

#include "common/text.h"
#include "common/time_format.h"
#include "helper/session/rule_set_check.h"
#include "helper/validator/config_validator.h"

#include <algorithm>

namespace nexgate {

namespace {

// Both waits run with mu held, so together they can keep status and stop requests waiting for
// about 800 ms + 8 s = 8.8 s.
constexpr auto oldInterfaceGoneLimit = std::chrono::milliseconds(800);
constexpr auto tunnelReadyLimit = std::chrono::seconds(8);

}  // namespace

Session::Session(SessionEnvironment environment) : state_(std::make_shared<State>(std::move(environment))) {}

Session::~Session() = default;

MaybeFailure Session::start(const StartArgs& args) {
  State& s = *state_;
  // Taken on arrival: the file ends up telling the outcome of the latest start.
  const std::uint64_t ticket = s.lastError.ticket();
  // Validation runs before mu is taken, so a slow parse doesn't hold up status or stop. The lambda
  // gives every failure one exit, with both locks released before the file is written.
  MaybeFailure failure = [&]() -> MaybeFailure {
    const std::lock_guard oneAtATime(s.startMu);
    if (auto ruleSetFailure = checkRuleSets(args.ruleSets)) return ruleSetFailure;
    auto validation = validateConfig(args.config, args);
    if (!validation.config) return *validation.rejection;
    // Nothing of the session has changed up to here.
    const bool killSwitch = args.killSwitch && args.mode == "global";
    // The kill switch opens the tunnel interface by name: without one it would
    // wait for nothing and open nothing.
    if (killSwitch && validation.config->interfaceName.empty()) {
      return CodedError(error_code::configRejected, "interface_name required with the kill switch");
    }
    std::lock_guard lock(s.mu);
    return s.startLocked(args, *validation.config, killSwitch, ticket, state_);
  }();
  // startLocked may have recorded this failure already. The ticket is the same and admit() drops
  // only older ones, so this message replaces that text.
  if (failure) s.lastError.write(ticket, failure->message());
  return failure;
}

MaybeFailure Session::State::startLocked(const StartArgs& args, ValidatedConfig& validated, bool killSwitch,
                                         std::uint64_t ticket, const std::shared_ptr<State>& self) {
  // A start still validating while close() ran gets mu afterwards and ends here.
  if (closing) return CodedError(error_code::engineFailed, "helper is stopping");
  TunnelSystem& system = *environment.tunnel;
  Tunnel& t = tunnel;
  if (killSwitch) {
    t.allowIPs = system.mergeAllows(t.allowIPs, args.nodes, args.brandHosts);
    // Arming comes before the old engine is stopped, so the filters already cover the moment
    // without a tunnel. If it fails, the previous engine and filters are left as they were.
    if (auto failure = armLocked(t.allowIPs, args.blockLan)) return failure;
  }
  stopEngineLocked();
  system.waitTunGone(validated.interfaceName, oldInterfaceGoneLimit);
  environment.flushDnsCache();
  if (!killSwitch) clearFirewallLocked();
  t.state = tunnel_state::connecting;
  t.lastErr.clear();
  t.lastDetail.clear();

  EngineStart launched = system.startEngine(validated, args.ruleSets);
  if (!launched.engine) {
    const std::string text = launched.failure->message();
    // With the kill switch, a failed start keeps its filters, so traffic stays blocked until a
    // stop or a later start without the kill switch clears them.
    failLocked(error_code::engineFailed, text, ticket);
    if (!killSwitch) clearFirewallLocked();
    return CodedError(error_code::engineFailed, text);
  }
  const std::shared_ptr<RunningEngine> engine = std::move(launched.engine);

  const TunnelWait ready = system.waitTunReady(validated.interfaceName, *engine, tunnelReadyLimit, killSwitch);
  if (ready.failure) {
    const std::string text = ready.failure->message();
    // Not yet stored in t.eng, so stopEngineLocked() couldn't reach this engine.
    engine->stop();
    failLocked(error_code::tunFailed, text, ticket);
    if (!killSwitch) clearFirewallLocked();
    return CodedError(error_code::tunFailed, text);
  }
  if (killSwitch && t.wfp) {
    // The index is known only once the interface is up, so this permission can't be part of
    // arming.
    if (auto failure = t.wfp->permitInterface(ready.interfaceIndex)) {
      const std::string text = failure->message();
      engine->stop();
      failLocked(error_code::tunFailed, text, ticket);  // the filters stay: fail closed
      return CodedError(error_code::tunFailed, text);
    }
  }

  // Marks this engine's term. On a first start stopEngineLocked() raises 0 to 1 and this makes it
  // 2, which the handler carries; a later stop makes it 3, and an exit still reporting 2 is
  // ignored.
  const std::uint64_t generation = ++t.engGen;
  t.eng = engine;
  t.nodes = args.nodes;
  t.brandHosts = args.brandHosts;
  t.blockLan = args.blockLan;
  t.iface = validated.interfaceName;
  t.killSwitch = killSwitch;
  t.started = std::chrono::system_clock::now();
  t.startedSteady = std::chrono::steady_clock::now();
  t.state = tunnel_state::connected;
  t.lastErr.clear();
  t.lastDetail.clear();
  // Set last: an engine that has already exited triggers the handler at once, and it then waits
  // for mu and finds a complete session. The weak pointer avoids a cycle, since the state owns the
  // engine that holds the handler.
  engine->setExitHandler([weakState = std::weak_ptr<State>(self), raw = engine.get(), generation] {
    onEngineExit(weakState, raw, generation);
  });
  lastError.clear(ticket);
  return std::nullopt;
}

void Session::stop() {
  std::lock_guard lock(state_->mu);
  state_->stopLocked();
}

void Session::close() {
  std::lock_guard lock(state_->mu);
  state_->closing = true;
  state_->stopLocked();
}

std::string Session::restore() {
  std::lock_guard lock(state_->mu);
  // Built before stopLocked(), which resets both pointers.
  std::string report;
  if (state_->tunnel.wfp) report += "removed packet filters\n";
  if (state_->tunnel.eng) report += "stopped engine\n";
  state_->stopLocked();
  return report.empty() ? "network already clear" : report;
}

MaybeFailure Session::State::armLocked(const std::vector<orbiq::IpAddress>& allowList, bool blockLan) {
  FirewallArming arming = environment.tunnel->armFirewall(allowList, blockLan);
  if (!arming.firewall) return arming.failure;
  // The new set is in force before the old one goes, so re-arming leaves no gap.
  std::unique_ptr<ArmedFirewall> previous = std::exchange(tunnel.wfp, std::move(arming.firewall));
  tunnel.killSwitch = true;
  tunnel.blockLan = blockLan;
  if (previous) previous->close();
  return std::nullopt;
}

void Session::State::clearFirewallLocked() {
  if (tunnel.wfp) {
    tunnel.wfp->close();
    tunnel.wfp.reset();
  }
  tunnel.killSwitch = false;
}

// Records the failure only; stopping the engine and deciding about the filters is left to the
// caller.
void Session::State::failLocked(std::string_view code, const std::string& detail, std::uint64_t ticket) {
  tunnel.state = tunnel_state::failed;
  tunnel.lastErr = code;
  tunnel.lastDetail = detail;
  lastError.write(ticket, tunnel.lastErr + ": " + detail);
}

// Raises the generation even when no engine is held. An exit handler waiting for mu meanwhile
// finds neither its engine nor its generation and does nothing.
void Session::State::stopEngineLocked() {
  std::shared_ptr<RunningEngine> engine = std::exchange(tunnel.eng, nullptr);
  ++tunnel.engGen;
  if (engine) engine->stop();
}

// Keeps nodes, brandHosts and allowIPs, so brand hosts can still be resolved after a stop and the
// next kill switch start merges into the earlier addresses.
void Session::State::stopLocked() {
  clearFirewallLocked();
  stopEngineLocked();
  environment.flushDnsCache();
  tunnel.blockLan = false;
  tunnel.iface.clear();
  tunnel.state = tunnel_state::disconnected;
  tunnel.lastErr.clear();
  tunnel.lastDetail.clear();
}

// started keeps its value after a stop or failure, so the state has to be checked as well.
bool Session::State::connectedLocked() const {
  return tunnel.started.has_value() && tunnel.state == tunnel_state::connected;
}

void Session::onEngineExit(const std::weak_ptr<State>& weakState, const RunningEngine* engine,
                           std::uint64_t generation) {
  const std::shared_ptr<State> state = weakState.lock();
  if (!state) return;  // the session is gone
  std::lock_guard lock(state->mu);
  Tunnel& t = state->tunnel;
  // An exit of an engine the session already let go changes nothing.
  if (t.eng.get() != engine || t.engGen != generation) return;
  // Leaves the session without an engine while this copy keeps the object alive for exitDetail()
  // and stop().
  const std::shared_ptr<RunningEngine> exited = std::exchange(t.eng, nullptr);
  ++t.engGen;
  // Needs a new ticket: if start 1 connected and start 2 was then rejected, a write with ticket 1
  // would be dropped, while ticket 3 is admitted.
  state->failLocked(error_code::engineFailed, exited->exitDetail(), state->lastError.ticket());
  exited->stop();  // removes the working folder; the process is already gone
  if (t.killSwitch && t.wfp) {
    t.wfp->revokeInterface();  // everything else stays blocked
  } else {
    state->environment.flushDnsCache();
  }
}

nlohmann::json Session::statusMap() const {
  std::lock_guard lock(state_->mu);
  const Tunnel& t = state_->tunnel;
  nlohmann::json status = {
      {"state", t.state},
      {"kill_switch", t.killSwitch},
      {"supported", true},
  };
  if (state_->connectedLocked()) status["since"] = orbiq::unixMilliseconds(*t.started);
  if (!t.lastErr.empty()) {
    status["error"] = t.lastErr;
    status["detail"] = t.lastDetail;
  }
  return status;
}

nlohmann::json Session::statsMap() const {
  std::lock_guard lock(state_->mu);
  const Tunnel& t = state_->tunnel;
  InterfaceCounters counters;
  if (t.eng) counters = state_->environment.interfaceCounters("tun0");
  // Stays 0 unless connected; 2.5 s after a start it is 2500.
  std::int64_t uptime = 0;
  if (state_->connectedLocked()) {
    uptime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t.startedSteady)
                 .count();
  }
  return {{"tx", counters.bytesSent}, {"rx", counters.bytesReceived}, {"uptime_ms", uptime}};
}

Session::BrandResolution Session::resolveBrand(std::string_view host) const {
  // " Example.COM " becomes "example.com", and this form is both compared and resolved. Before the
  // first successful start the brand list is empty, so every host is forbidden.
  const std::string wanted = orbiq::toLowerAscii(orbiq::trimSpace(host));
  {
    std::lock_guard lock(state_->mu);
    const auto& brands = state_->tunnel.brandHosts;
    const bool known = std::any_of(brands.begin(), brands.end(),
                                   [&](const std::string& brand) { return orbiq::equalsIgnoreCaseAscii(brand, wanted); });
    if (!known) return {{}, CodedError(error_code::forbidden, "host not in brand list")};
  }
  // Resolved outside the lock: a slow resolver must not hold up the tunnel.
  ResolveOutcome outcome = state_->environment.resolveHost(wanted);
  if (!outcome.error.empty()) return {{}, Failure::plain(std::move(outcome.error))};
  BrandResolution resolution;
  resolution.addresses.reserve(outcome.addresses.size());
  for (const auto& address : outcome.addresses) resolution.addresses.push_back(address.unmapped().text());
  return resolution;
}

}  // namespace nexgate

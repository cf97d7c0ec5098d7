#include "helper/session/session.h"

#include "common/text.h"
#include "common/time_format.h"
#include "helper/session/rule_set_check.h"
#include "helper/validator/config_validator.h"

#include <algorithm>

namespace nexgate {

Session::Session(SessionEnvironment environment) : environment_(std::move(environment)) {}

Session::~Session() = default;

MaybeFailure Session::start(const StartArgs& args) {
  if (auto failure = checkRuleSets(args.ruleSets)) return failure;
  auto validation = validateConfig(args.config, args);
  if (!validation.config) return *validation.rejection;
  // The firewall and the engine are not part of this build yet; refuse plainly
  // rather than pretend a tunnel came up.
  return CodedError(error_code::engineFailed, "tunnel engine not available in this build");
}

void Session::stop() {
  std::lock_guard lock(mu_);
  stopLocked();
}

std::string Session::restore() {
  std::lock_guard lock(mu_);
  std::string report;
  if (tunnel_.wfp) report += "removed packet filters\n";
  if (tunnel_.eng) report += "stopped engine\n";
  stopLocked();
  return report.empty() ? "network already clear" : report;
}

void Session::stopEngineLocked() {
  std::shared_ptr<RunningEngine> engine = std::move(tunnel_.eng);
  tunnel_.eng.reset();
  ++tunnel_.engGen;
  if (engine) engine->stop();
}

void Session::stopLocked() {
  if (tunnel_.wfp) {
    tunnel_.wfp->close();
    tunnel_.wfp.reset();
  }
  tunnel_.killSwitch = false;
  stopEngineLocked();
  environment_.flushDnsCache();
  tunnel_.blockLan = false;
  tunnel_.iface.clear();
  tunnel_.state = tunnel_state::disconnected;
  tunnel_.lastErr.clear();
  tunnel_.lastDetail.clear();
}

bool Session::connectedLocked() const {
  return tunnel_.started.has_value() && tunnel_.state == tunnel_state::connected;
}

nlohmann::json Session::statusMap() const {
  std::lock_guard lock(mu_);
  nlohmann::json status = {
      {"state", tunnel_.state},
      {"kill_switch", tunnel_.killSwitch},
      {"supported", true},
  };
  if (connectedLocked()) status["since"] = orbiq::unixMilliseconds(*tunnel_.started);
  if (!tunnel_.lastErr.empty()) {
    status["error"] = tunnel_.lastErr;
    status["detail"] = tunnel_.lastDetail;
  }
  return status;
}

nlohmann::json Session::statsMap() const {
  std::lock_guard lock(mu_);
  InterfaceCounters counters;
  if (tunnel_.eng) counters = environment_.interfaceCounters("tun0");
  std::int64_t uptime = 0;
  if (connectedLocked()) {
    uptime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                   tunnel_.startedSteady)
                 .count();
  }
  return {{"tx", counters.bytesSent}, {"rx", counters.bytesReceived}, {"uptime_ms", uptime}};
}

Session::BrandResolution Session::resolveBrand(std::string_view host) const {
  const std::string wanted = orbiq::toLowerAscii(orbiq::trimSpace(host));
  {
    std::lock_guard lock(mu_);
    const bool known = std::any_of(tunnel_.brandHosts.begin(), tunnel_.brandHosts.end(),
                                   [&](const std::string& brand) { return orbiq::equalsIgnoreCaseAscii(brand, wanted); });
    if (!known) return {{}, CodedError(error_code::forbidden, "host not in brand list")};
  }
  // Resolved outside the lock: a slow resolver must not hold up the tunnel.
  ResolveOutcome outcome = environment_.resolveHost(wanted);
  if (!outcome.error.empty()) return {{}, Failure::plain(std::move(outcome.error))};
  BrandResolution resolution;
  resolution.addresses.reserve(outcome.addresses.size());
  for (const auto& address : outcome.addresses) resolution.addresses.push_back(address.unmapped().text());
  return resolution;
}

}  // namespace nexgate

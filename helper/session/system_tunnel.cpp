#include "helper/session/system_tunnel.h"

#include "helper/engine/engine_binary.h"
#include "helper/engine/engine_process.h"
#include "helper/engine/tun_interface.h"
#include "helper/firewall/filter_policy.h"
#include "helper/firewall/firewall_handle.h"
#include "helper/platform/packet_filter.h"

namespace nexgate {

// The nexgate:: prefix matters in these forwarders: without it the call would find the method
// itself and recurse.
EngineStart SystemTunnel::startEngine(ValidatedConfig& validated, const std::vector<RuleSetData>& ruleSets) {
  return nexgate::startEngine(validated, ruleSets);
}

TunnelWait SystemTunnel::waitTunReady(const std::string& interfaceName, const RunningEngine& engine,
                                      std::chrono::milliseconds limit, bool tunDeviceOnly) {
  return nexgate::waitTunReady(interfaceName, engine, limit, tunDeviceOnly);
}

void SystemTunnel::waitTunGone(const std::string& interfaceName, std::chrono::milliseconds limit) {
  nexgate::waitTunGone(interfaceName, limit);
}

std::vector<orbiq::IpAddress> SystemTunnel::mergeAllows(const std::vector<orbiq::IpAddress>& previous,
                                                        const std::vector<std::string>& nodes,
                                                        const std::vector<std::string>& brandHosts) {
  // lookupIPs is handed in as the resolver, so the merge itself isn't tied to one way of looking
  // up names.
  return nexgate::mergeAllows(previous, nodes, brandHosts, lookupIPs);
}

FirewallArming SystemTunnel::armFirewall(const std::vector<orbiq::IpAddress>& allowList, bool blockLan) {
  // Without an engine program, or an identity to admit it by, there is nothing
  // to admit; the start fails later anyway.
  std::optional<EngineProgram> engine;
  if (const EngineBinary binary = engineBinary(); !binary.error) {
    if (const EngineIdentityChoice choice = engineIdentity(); choice.identity) {
      engine = EngineProgram{choice.identity->dedicatedUser, choice.identity->uid, choice.identity->gid, binary.path};
    }
  }
  return nexgate::armFirewall(allowList, blockLan, newFirewallBackend(), engine);
}

}  // namespace nexgate

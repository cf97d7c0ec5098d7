/*
 * Declares the production TunnelSystem, which keeps no state of its own: engines, filters and
 * allowed addresses are returned to the session, which holds them between calls.
 */
#pragma once

#include "helper/session/tunnel_parts.h"

namespace nexgate {

// The real engine process and the nftables kill switch behind the session.
class SystemTunnel final : public TunnelSystem {
 public:
  EngineStart startEngine(ValidatedConfig& validated, const std::vector<RuleSetData>& ruleSets) override;
  TunnelWait waitTunReady(const std::string& interfaceName, const RunningEngine& engine,
                          std::chrono::milliseconds limit, bool tunDeviceOnly) override;
  void waitTunGone(const std::string& interfaceName, std::chrono::milliseconds limit) override;
  std::vector<orbiq::IpAddress> mergeAllows(const std::vector<orbiq::IpAddress>& previous,
                                            const std::vector<std::string>& nodes,
                                            const std::vector<std::string>& brandHosts) override;
  // A missing engine program or identity is not reported as a failure here; it only leaves the
  // engine out of the filters.
  FirewallArming armFirewall(const std::vector<orbiq::IpAddress>& allowList, bool blockLan) override;
};

}  // namespace nexgate

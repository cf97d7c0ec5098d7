#pragma once

#include "common/endpoint.h"
#include "helper/protocol/outcome.h"
#include "helper/protocol/wire_records.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nexgate {

struct ValidatedConfig;

// The session's view of a running engine process; the engine code provides it.
class RunningEngine {
 public:
  virtual ~RunningEngine() = default;
  // False once the process has exited.
  virtual bool alive() const = 0;
  // Why the engine ended: the trimmed tail of its error output (at most 300
  // bytes) or "engine exited".
  virtual std::string exitDetail() const = 0;
  // Runs the handler once, on its own thread, when the process exits (at once
  // if it already has). stop() removes a handler that has not run.
  virtual void setExitHandler(std::function<void()> handler) = 0;
  // Ends the process (politely first) and removes its working folder. Never fails.
  virtual void stop() = 0;
};

// The session's view of an armed set of firewall filters; the firewall code provides it.
class ArmedFirewall {
 public:
  virtual ~ArmedFirewall() = default;
  // Admits traffic leaving through the tunnel interface (index 0 adds nothing).
  virtual MaybeFailure permitInterface(unsigned interfaceIndex) = 0;
  // Withdraws only the tunnel-interface permission; blocking stays.
  virtual void revokeInterface() = 0;
  // Removes every filter of the set. Safe to repeat.
  virtual void close() = 0;
};

struct EngineStart {
  std::shared_ptr<RunningEngine> engine;  // set on success
  MaybeFailure failure;
};

struct TunnelWait {
  unsigned interfaceIndex = 0;
  MaybeFailure failure;  // "tun interface not up", or the engine's exit detail
};

struct FirewallArming {
  std::unique_ptr<ArmedFirewall> firewall;  // set on success
  MaybeFailure failure;                     // "tun_failed" with a "wfp ..." detail
};

// Everything "start" needs from the system to bring a tunnel up. Production
// uses the engine process and the nftables kill switch; tests substitute parts.
class TunnelSystem {
 public:
  virtual ~TunnelSystem() = default;
  virtual EngineStart startEngine(ValidatedConfig& validated, const std::vector<RuleSetData>& ruleSets) = 0;
  // With tunDeviceOnly (the kill switch) an interface of that name counts only when it is a TUN device.
  virtual TunnelWait waitTunReady(const std::string& interfaceName, const RunningEngine& engine,
                                  std::chrono::milliseconds limit, bool tunDeviceOnly) = 0;
  virtual void waitTunGone(const std::string& interfaceName, std::chrono::milliseconds limit) = 0;
  virtual std::vector<orbiq::IpAddress> mergeAllows(const std::vector<orbiq::IpAddress>& previous,
                                                    const std::vector<std::string>& nodes,
                                                    const std::vector<std::string>& brandHosts) = 0;
  virtual FirewallArming armFirewall(const std::vector<orbiq::IpAddress>& allowList, bool blockLan) = 0;
};

}  // namespace nexgate

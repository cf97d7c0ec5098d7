#pragma once

#include "helper/firewall/firewall_backend.h"
#include "helper/session/tunnel_parts.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nexgate {

// One armed kill-switch set. Closing (also on destruction) removes all of it.
class FirewallHandle final : public ArmedFirewall {
 public:
  FirewallHandle(std::unique_ptr<FirewallBackend> backend, std::vector<std::uint64_t> ids);
  ~FirewallHandle() override;
  FirewallHandle(const FirewallHandle&) = delete;
  FirewallHandle& operator=(const FirewallHandle&) = delete;

  MaybeFailure permitInterface(unsigned interfaceIndex) override;
  void revokeInterface() override;
  void close() override;

  bool isOpen() const { return backend_ != nullptr; }
  // Every rule id in force, in order of addition, and the tunnel-interface ones among them.
  const std::vector<std::uint64_t>& ids() const { return ids_; }
  const std::vector<std::uint64_t>& tunIds() const { return tunIds_; }

 private:
  std::unique_ptr<FirewallBackend> backend_;
  std::vector<std::uint64_t> ids_;
  std::vector<std::uint64_t> tunIds_;
};

// Builds the complete set in the backend. On failure nothing of it stays.
FirewallArming armFirewall(const std::vector<orbiq::IpAddress>& allowList, bool blockLan,
                           std::unique_ptr<FirewallBackend> backend, const std::optional<EngineProgram>& engine);

}  // namespace nexgate

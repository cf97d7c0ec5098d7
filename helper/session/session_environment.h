#pragma once

#include "helper/platform/name_resolution.h"
#include "helper/platform/network_facts.h"
#include "helper/session/tunnel_parts.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace nexgate {

// What the session needs from the system. Production uses the real system; the
// fuzzer and tests substitute inert or scripted parts.
struct SessionEnvironment {
  std::filesystem::path lastErrorFile;
  std::shared_ptr<TunnelSystem> tunnel;  // engine and kill switch
  std::function<void()> flushDnsCache;
  std::function<InterfaceCounters(std::string_view interfaceName)> interfaceCounters;
  std::function<ResolveOutcome(std::string_view host)> resolveHost;

  // The real system, with "last-error.txt" beside the executable.
  static SessionEnvironment system();
};

}  // namespace nexgate

#pragma once

#include "helper/platform/name_resolution.h"
#include "helper/platform/network_facts.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace nexgate {

// What the session needs from the system beside the engine and the firewall.
// Production uses the real system; the fuzzer and some tests substitute inert parts.
struct SessionEnvironment {
  std::filesystem::path lastErrorFile;
  std::function<void()> flushDnsCache;
  std::function<InterfaceCounters(std::string_view interfaceName)> interfaceCounters;
  std::function<ResolveOutcome(std::string_view host)> resolveHost;

  // The real system, with "last-error.txt" beside the executable.
  static SessionEnvironment system();
};

}  // namespace nexgate

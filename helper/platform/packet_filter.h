#pragma once

#include "helper/firewall/firewall_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace nexgate {

// The system's packet filter behind the kill switch: nftables on Linux, the
// Windows Filtering Platform on Windows. Each backend holds one armed set.
std::unique_ptr<FirewallBackend> newFirewallBackend();

// Removes what a helper that died left in force, before anything is served;
// the names of what was removed.
std::vector<std::string> removeLeftoverFilters();

}  // namespace nexgate

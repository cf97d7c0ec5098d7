#pragma once

#include "common/endpoint.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate {

struct ResolveOutcome {
  std::vector<orbiq::IpAddress> addresses;  // in the resolver's order, no repeats
  std::string error;                        // set when the lookup failed
};

// The system resolver, both address families. IP literals are returned as they are.
ResolveOutcome resolveHost(std::string_view host);

// The same with a time limit. A lookup that overruns is abandoned: it finishes
// on its own thread and its result is dropped; the caller gets an error at once.
ResolveOutcome resolveHostWithin(std::string_view host, std::chrono::milliseconds limit);

// Opens a TCP connection to host:port (a host name is resolved first, both
// families, addresses tried in order) and closes it again; all before the
// deadline. The error text, empty on success.
std::string connectTcpOnce(std::string_view host, int port, std::chrono::steady_clock::time_point deadline);

}  // namespace nexgate

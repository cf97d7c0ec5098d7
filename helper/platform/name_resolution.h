#pragma once

#include "common/endpoint.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate {

struct ResolveOutcome {
  std::vector<orbiq::IpAddress> addresses;  // in the resolver's order, no repeats
  std::string error;                        // set when the lookup failed
};

// Whom a lookup is done for. Lookups with a time limit are counted per owner,
// so that one user naming hosts that never answer cannot take them from
// anyone else, nor from the kill switch.
struct LookupOwner {
  enum class Kind { user, unnamedCaller, killSwitch };
  Kind kind = Kind::unnamedCaller;
  std::uint32_t uid = 0;  // for a user

  static LookupOwner user(std::uint32_t uid) { return {Kind::user, uid}; }
  // Every caller the transport cannot name, together.
  static LookupOwner unnamedCaller() { return {Kind::unnamedCaller, 0}; }
  static LookupOwner killSwitch() { return {Kind::killSwitch, 0}; }

  friend auto operator<=>(const LookupOwner&, const LookupOwner&) = default;
};

// The system resolver, both address families. IP literals are returned as they are.
ResolveOutcome resolveHost(std::string_view host);

// The same with a time limit, counted against the owner. A lookup that overruns
// is abandoned: it finishes on its own thread and its result is dropped; the
// caller gets an error at once.
ResolveOutcome resolveHostWithin(std::string_view host, std::chrono::milliseconds limit, LookupOwner owner);

// Opens a TCP connection to host:port (a host name is resolved first, both
// families, addresses tried in order) and closes it again; all before the
// deadline; the lookup is counted against the owner. The error text, empty on success.
std::string connectTcpOnce(std::string_view host, int port, std::chrono::steady_clock::time_point deadline,
                           LookupOwner owner);

}  // namespace nexgate

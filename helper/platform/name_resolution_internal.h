#pragma once

#include "helper/platform/name_resolution.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate::detail {

// "lookup <host>: <reason>"
std::string lookupError(std::string_view host, std::string_view reason);

// The system resolver itself, both families, no time limit; each platform has its own.
ResolveOutcome systemLookup(const std::string& host);

// One TCP connect attempt to the address before the deadline, closed again at
// once; the error text ("dial tcp <address>: ..."), empty on success. Each
// platform has its own.
std::string connectAddress(const orbiq::IpAddress& address, int port, std::chrono::steady_clock::time_point deadline);

// A lookup that may block for as long as the system resolver likes.
using BlockingLookup = std::function<ResolveOutcome(const std::string& host)>;

// Lookups in flight for one owner, for all users together (every owner but
// the kill switch), and for the kill switch, whose share users never get.
inline constexpr std::size_t lookupsPerOwner = 4;
inline constexpr std::size_t userLookups = 32;
inline constexpr std::size_t killSwitchLookups = 16;
// Lookups whose callers gave up may finish here without holding a place in
// flight; with this pool full an abandoned lookup keeps its owner's place.
inline constexpr std::size_t abandonedLookups = 32;
// So the lookup threads never number more than this.
inline constexpr std::size_t maximumLookupThreads = userLookups + killSwitchLookups + abandonedLookups;

// Runs the lookup on its own detached thread and waits at most the limit. An
// overrun is reported as "lookup <host>: timed out"; the late result is dropped.
// With the owner's share taken it fails at once ("lookup <host>: too many
// lookups in progress").
ResolveOutcome resolveWithin(std::string_view host, std::chrono::milliseconds limit, LookupOwner owner,
                             BlockingLookup lookup);

// How many lookup threads are running now, finished or abandoned.
std::size_t pendingLookups();

// The share of the remaining time one address gets when several are left to try:
// an equal share, but never less than two seconds (or all that remains).
std::chrono::nanoseconds dialAttemptBudget(std::chrono::nanoseconds remaining, std::size_t addressesLeft);

// Tries the addresses in order until one accepts, each within its share of the
// time left. The first failure's text when none does, empty on success.
std::string dialInTurn(const std::vector<orbiq::IpAddress>& addresses, int port,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace nexgate::detail

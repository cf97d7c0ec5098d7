#pragma once

#include "helper/platform/name_resolution.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate::detail {

// A lookup that may block for as long as the system resolver likes.
using BlockingLookup = std::function<ResolveOutcome(const std::string& host)>;

// Lookups that may still run on their own threads at once, finished or
// abandoned: a caller who names slow hosts again and again cannot pile up threads.
inline constexpr std::size_t maximumPendingLookups = 32;

// Runs the lookup on its own detached thread and waits at most the limit. An
// overrun is reported as "lookup <host>: timed out"; the late result is dropped.
// With maximumPendingLookups still running it fails at once ("lookup <host>:
// too many lookups in progress").
ResolveOutcome resolveWithin(std::string_view host, std::chrono::milliseconds limit, BlockingLookup lookup);

// How many lookup threads are running now.
std::size_t pendingLookups();

// The share of the remaining time one address gets when several are left to try:
// an equal share, but never less than two seconds (or all that remains).
std::chrono::nanoseconds dialAttemptBudget(std::chrono::nanoseconds remaining, std::size_t addressesLeft);

// Tries the addresses in order until one accepts, each within its share of the
// time left. The first failure's text when none does, empty on success.
std::string dialInTurn(const std::vector<orbiq::IpAddress>& addresses, int port,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace nexgate::detail

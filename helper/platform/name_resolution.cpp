/*
 * Resolves host names under a time limit and tries TCP connections to the addresses found.
 * connectTcpOnce resolves through resolveHostWithin, then gives the addresses to dialInTurn under
 * the same deadline. A name that is no IP literal goes to resolveWithin, which takes a place from
 * the shared LookupSlots and runs the lookup on a detached thread. A place taken must be given
 * back or moved to the pool once.
 */
#include "helper/platform/name_resolution.h"

#include "helper/platform/lookup_slots.h"
#include "helper/platform/name_resolution_internal.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace nexgate {

using Clock = std::chrono::steady_clock;

namespace detail {

std::string lookupError(std::string_view host, std::string_view reason) {
  std::string text = "lookup ";
  text += host;
  text += ": ";
  text += reason;
  return text;
}

std::size_t pendingLookups() { return lookupSlots().running(); }

ResolveOutcome resolveWithin(std::string_view host, std::chrono::milliseconds limit, LookupOwner owner,
                             BlockingLookup lookup) {
  LookupSlots& slots = lookupSlots();
  // Taken before the thread exists, so a refusal starts nothing and leaves nothing to give back.
  if (!slots.take(owner)) return {{}, lookupError(host, "too many lookups in progress")};
  // The lookup thread may outlive this call, so everything it touches is
  // shared. Whether the caller gave up and where the lookup's place went is
  // settled under the one mutex, whichever side gets there first.
  struct Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool inPool = false;
    ResolveOutcome outcome;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, owner, &slots, name = std::string(host), run = std::move(lookup)] {
      ResolveOutcome outcome;
      try {
        outcome = run(name);
      } catch (const std::exception& error) {
        outcome.error = lookupError(name, error.what());
      }
      const std::lock_guard lock(pending->mutex);
      // inPool is set only if abandon moved this lookup; after a refused move the thread still
      // holds its place and gives that back.
      if (pending->inPool) {
        slots.leavePool();
      } else {
        slots.give(owner);
      }
      pending->outcome = std::move(outcome);
      pending->done = true;
      pending->finished.notify_all();
    }).detach();
  } catch (const std::exception& error) {
    // No thread was started, so the place has to be returned here.
    slots.give(owner);
    return {{}, lookupError(host, error.what())};
  }
  std::unique_lock lock(pending->mutex);
  // The predicate is checked once more as the limit runs out, so an answer arriving just then
  // still counts. The lock is held again after the wait, so the thread cannot read inPool before
  // abandon has settled it.
  if (!pending->finished.wait_for(lock, limit, [&] { return pending->done; })) {
    pending->inPool = slots.abandon(owner);
    return {{}, lookupError(host, "timed out")};
  }
  return std::move(pending->outcome);
}

std::chrono::nanoseconds dialAttemptBudget(std::chrono::nanoseconds remaining, std::size_t addressesLeft) {
  constexpr std::chrono::nanoseconds floor = std::chrono::seconds(2);
  if (addressesLeft == 0) return remaining;
  const auto share = remaining / static_cast<std::int64_t>(addressesLeft);
  // With 9 s for 3 addresses each gets 3 s; with 3 s the share of 1 s is raised to 2 s; with 1 s
  // the floor itself drops to 1 s.
  return std::max(share, std::min(floor, remaining));
}

std::string dialInTurn(const std::vector<orbiq::IpAddress>& addresses, int port, Clock::time_point deadline) {
  if (addresses.empty()) return "dial tcp: no address to dial";
  std::string firstError;
  const std::size_t count = addresses.size();
  for (std::size_t index = 0; index < count; ++index) {
    const auto now = Clock::now();
    if (now >= deadline) {
      // Still empty only when no address was tried, since a failed attempt leaves its text here.
      if (firstError.empty()) {
        firstError = "dial tcp " + orbiq::joinHostPort(addresses[index].text(), port) + ": i/o timeout";
      }
      break;
    }
    // Worked out afresh each round, so time left over by a quick refusal goes to later addresses:
    // 10 s for 2 gives 5 s, and a failure after 1 s leaves 9 s for the second.
    const auto budget = dialAttemptBudget(deadline - now, count - index);
    const auto attemptDeadline = std::min(deadline, now + std::chrono::duration_cast<Clock::duration>(budget));
    std::string error = connectAddress(addresses[index], port, attemptDeadline);
    if (error.empty()) return {};
    if (firstError.empty()) firstError = std::move(error);
  }
  return firstError;
}

}  // namespace detail

ResolveOutcome resolveHost(std::string_view host) {
  if (const auto literal = orbiq::IpAddress::parse(host)) return {{*literal}, {}};
  return detail::systemLookup(std::string(host));
}

ResolveOutcome resolveHostWithin(std::string_view host, std::chrono::milliseconds limit, LookupOwner owner) {
  if (const auto literal = orbiq::IpAddress::parse(host)) return {{*literal}, {}};
  return detail::resolveWithin(host, limit, owner, detail::systemLookup);
}

std::string connectTcpOnce(std::string_view host, int port, Clock::time_point deadline, LookupOwner owner) {
  const std::string address = orbiq::joinHostPort(host, port);
  if (port < 0 || port > 65535) return "dial tcp " + address + ": invalid port";
  // The cast truncates: 0.9 ms left counts as 0 and times out before a lookup is started.
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining <= std::chrono::milliseconds::zero()) return "dial tcp " + address + ": i/o timeout";

  const ResolveOutcome resolved = resolveHostWithin(host, remaining, owner);
  if (!resolved.error.empty()) return "dial tcp: " + resolved.error;

  return detail::dialInTurn(resolved.addresses, port, deadline);
}

}  // namespace nexgate

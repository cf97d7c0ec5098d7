#include "helper/platform/name_resolution.h"

#include "helper/platform/linux/lookup_slots.h"
#include "helper/platform/linux/name_resolution_internal.h"
#include "helper/platform/linux/owned_fd.h"
#include "helper/platform/linux/system_error_text.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace nexgate {
namespace {

using Clock = std::chrono::steady_clock;

std::string lookupError(std::string_view host, std::string_view reason) {
  std::string text = "lookup ";
  text += host;
  text += ": ";
  text += reason;
  return text;
}

ResolveOutcome systemLookup(const std::string& host) {
  // A name with an embedded NUL would be cut short by the C interface.
  if (host.find('\0') != std::string::npos) return {{}, lookupError(host, gai_strerror(EAI_NONAME))};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (status != 0) {
    const std::string reason = status == EAI_SYSTEM ? systemErrorText(errno) : gai_strerror(status);
    return {{}, lookupError(host, reason)};
  }
  ResolveOutcome outcome;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    const auto address = orbiq::IpAddress::fromSocketAddress(entry->ai_addr);
    if (!address) continue;
    if (std::find(outcome.addresses.begin(), outcome.addresses.end(), *address) == outcome.addresses.end()) {
      outcome.addresses.push_back(*address);
    }
  }
  ::freeaddrinfo(list);
  if (outcome.addresses.empty()) outcome.error = lookupError(host, "no suitable address found");
  return outcome;
}


// Whole milliseconds until the deadline, rounded up so poll never wakes early.
int pollTimeout(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(milliseconds, 24 * 3600 * 1000));
}

// One connect attempt; the error text, empty on success.
std::string connectAddress(const orbiq::IpAddress& address, int port, Clock::time_point deadline) {
  const std::string prefix = "dial tcp " + orbiq::joinHostPort(address.text(), port) + ": ";
  const auto target = address.socketAddress(static_cast<std::uint16_t>(port));
  const OwnedFd socket(::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return prefix + "socket: " + systemErrorText(errno);
  if (::connect(socket.get(), target.get(), target.length) == 0) return {};
  if (errno != EINPROGRESS && errno != EINTR) return prefix + "connect: " + systemErrorText(errno);

  pollfd waiting{socket.get(), POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, pollTimeout(deadline));
    if (ready > 0) break;
    if (ready == 0) return prefix + "i/o timeout";
    if (errno != EINTR) return prefix + "poll: " + systemErrorText(errno);
  }
  int error = 0;
  socklen_t errorLength = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) error = errno;
  if (error != 0) return prefix + "connect: " + systemErrorText(error);
  return {};
}

}  // namespace

namespace detail {

std::size_t pendingLookups() { return lookupSlots().running(); }

ResolveOutcome resolveWithin(std::string_view host, std::chrono::milliseconds limit, LookupOwner owner,
                             BlockingLookup lookup) {
  LookupSlots& slots = lookupSlots();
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
    slots.give(owner);
    return {{}, lookupError(host, error.what())};
  }
  std::unique_lock lock(pending->mutex);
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
  return std::max(share, std::min(floor, remaining));
}

std::string dialInTurn(const std::vector<orbiq::IpAddress>& addresses, int port, Clock::time_point deadline) {
  if (addresses.empty()) return "dial tcp: no address to dial";
  std::string firstError;
  const std::size_t count = addresses.size();
  for (std::size_t index = 0; index < count; ++index) {
    const auto now = Clock::now();
    if (now >= deadline) {
      if (firstError.empty()) {
        firstError = "dial tcp " + orbiq::joinHostPort(addresses[index].text(), port) + ": i/o timeout";
      }
      break;
    }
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
  return systemLookup(std::string(host));
}

ResolveOutcome resolveHostWithin(std::string_view host, std::chrono::milliseconds limit, LookupOwner owner) {
  if (const auto literal = orbiq::IpAddress::parse(host)) return {{*literal}, {}};
  return detail::resolveWithin(host, limit, owner, systemLookup);
}

std::string connectTcpOnce(std::string_view host, int port, Clock::time_point deadline, LookupOwner owner) {
  const std::string address = orbiq::joinHostPort(host, port);
  if (port < 0 || port > 65535) return "dial tcp " + address + ": invalid port";
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining <= std::chrono::milliseconds::zero()) return "dial tcp " + address + ": i/o timeout";

  const ResolveOutcome resolved = resolveHostWithin(host, remaining, owner);
  if (!resolved.error.empty()) return "dial tcp: " + resolved.error;

  return detail::dialInTurn(resolved.addresses, port, deadline);
}

}  // namespace nexgate

#include "helper/platform/name_resolution.h"

#include "helper/platform/name_resolution_internal.h"
#include "helper/platform/linux/owned_fd.h"
#include "helper/platform/linux/system_error_text.h"
#include "helper/platform/wait_time.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nexgate::detail {

using Clock = std::chrono::steady_clock;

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

std::string connectAddress(const orbiq::IpAddress& address, int port, Clock::time_point deadline) {
  const std::string prefix = "dial tcp " + orbiq::joinHostPort(address.text(), port) + ": ";
  const auto target = address.socketAddress(static_cast<std::uint16_t>(port));
  const OwnedFd socket(::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return prefix + "socket: " + systemErrorText(errno);
  if (::connect(socket.get(), target.get(), target.length) == 0) return {};
  if (errno != EINPROGRESS && errno != EINTR) return prefix + "connect: " + systemErrorText(errno);

  pollfd waiting{socket.get(), POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, millisecondsUntil(deadline));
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

}  // namespace nexgate::detail

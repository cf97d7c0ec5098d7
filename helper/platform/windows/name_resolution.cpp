#include "helper/platform/name_resolution_internal.h"
#include "helper/platform/wait_time.h"

#include "helper/platform/windows/windows_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>

namespace nexgate::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Winsock wants starting once per process before any call.
bool winsockReady() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

class OwnedSocket {
 public:
  explicit OwnedSocket(SOCKET socket) : socket_(socket) {}
  ~OwnedSocket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

}  // namespace

ResolveOutcome systemLookup(const std::string& host) {
  if (!winsockReady()) return {{}, lookupError(host, windowsErrorText(static_cast<DWORD>(::WSAGetLastError())))};
  // A name with an embedded NUL would be cut short by the C interface.
  if (host.find('\0') != std::string::npos) return {{}, lookupError(host, windowsErrorText(WSAHOST_NOT_FOUND))};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  ADDRINFOW* list = nullptr;
  if (const int status = ::GetAddrInfoW(wideText(host).c_str(), nullptr, &hints, &list); status != 0) {
    return {{}, lookupError(host, windowsErrorText(static_cast<DWORD>(status)))};
  }
  ResolveOutcome outcome;
  for (const ADDRINFOW* entry = list; entry != nullptr; entry = entry->ai_next) {
    const auto address = orbiq::IpAddress::fromSocketAddress(entry->ai_addr);
    if (!address) continue;
    if (std::find(outcome.addresses.begin(), outcome.addresses.end(), *address) == outcome.addresses.end()) {
      outcome.addresses.push_back(*address);
    }
  }
  ::FreeAddrInfoW(list);
  if (outcome.addresses.empty()) outcome.error = lookupError(host, "no suitable address found");
  return outcome;
}

std::string connectAddress(const orbiq::IpAddress& address, int port, Clock::time_point deadline) {
  const std::string prefix = "dial tcp " + orbiq::joinHostPort(address.text(), port) + ": ";
  if (!winsockReady()) return prefix + "socket: " + windowsErrorText(static_cast<DWORD>(::WSAGetLastError()));
  const auto target = address.socketAddress(static_cast<std::uint16_t>(port));
  // Not inheritable: no engine started meanwhile may hold it.
  const OwnedSocket socket(
      ::WSASocketW(target.storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (socket.get() == INVALID_SOCKET) {
    return prefix + "socket: " + windowsErrorText(static_cast<DWORD>(::WSAGetLastError()));
  }
  u_long nonBlocking = 1;
  if (::ioctlsocket(socket.get(), static_cast<long>(FIONBIO), &nonBlocking) != 0) {
    return prefix + "socket: " + windowsErrorText(static_cast<DWORD>(::WSAGetLastError()));
  }
  if (::connect(socket.get(), target.get(), target.length) == 0) return {};
  if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK) {
    return prefix + "connect: " + windowsErrorText(static_cast<DWORD>(error));
  }
  // A refused connect shows as an error event, not as writable.
  WSAPOLLFD waiting{socket.get(), POLLWRNORM, 0};
  const int ready = ::WSAPoll(&waiting, 1, millisecondsUntil(deadline));
  if (ready == 0) return prefix + "i/o timeout";
  if (ready < 0) return prefix + "poll: " + windowsErrorText(static_cast<DWORD>(::WSAGetLastError()));
  int error = 0;
  int errorLength = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &errorLength) != 0) {
    error = ::WSAGetLastError();
  }
  if (error != 0) return prefix + "connect: " + windowsErrorText(static_cast<DWORD>(error));
  return {};
}

}  // namespace nexgate::detail

#pragma once

// TCP listeners on the loopback interface for connect tests.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace nexgate::testing {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket noSocket = INVALID_SOCKET;
inline Socket openSocket(int family) { return ::socket(family, SOCK_STREAM, IPPROTO_TCP); }
inline void closeSocket(Socket socket) { ::closesocket(socket); }
inline int pollOne(pollfd& waiting, int milliseconds) { return ::WSAPoll(&waiting, 1, milliseconds); }
inline Socket acceptOne(Socket listener) { return ::accept(listener, nullptr, nullptr); }
#else
using Socket = int;
inline constexpr Socket noSocket = -1;
inline Socket openSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline void closeSocket(Socket socket) { ::close(socket); }
inline int pollOne(pollfd& waiting, int milliseconds) { return ::poll(&waiting, 1, milliseconds); }
inline Socket acceptOne(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
#endif

// Winsock wants its start before the first socket; elsewhere nothing.
class SocketsStarted {
 public:
#ifdef _WIN32
  SocketsStarted() {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~SocketsStarted() {
    if (started_) ::WSACleanup();
  }

 private:
  bool started_ = false;
#endif
};

class LoopbackListener {
 public:
  // IPv4 127.0.0.1 or IPv6 ::1 on a free port. Check valid() for ::1, which
  // some machines lack.
  explicit LoopbackListener(bool v6 = false, int backlog = 16) {
    fd_ = openSocket(v6 ? AF_INET6 : AF_INET);
    if (fd_ == noSocket) return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      std::memcpy(&storage, &address, sizeof address);
      length = sizeof address;
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::memcpy(&storage, &address, sizeof address);
      length = sizeof address;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      closeSocket(fd_);
      fd_ = noSocket;
      return;
    }
    port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    v6_ = v6;
  }
  ~LoopbackListener() {
    for (const Socket client : clients_) closeSocket(client);
    if (fd_ != noSocket) closeSocket(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool valid() const { return fd_ != noSocket; }
  int port() const { return port_; }

  // Whether a client connection is waiting to be accepted (it is accepted and closed).
  bool acceptPending() {
    pollfd waiting{fd_, POLLIN, 0};
    if (pollOne(waiting, 1000) != 1) return false;
    const Socket client = acceptOne(fd_);
    if (client == noSocket) return false;
    closeSocket(client);
    return true;
  }

  // With a backlog of 0, one unaccepted connection fills the queue; later
  // connection attempts then get no answer at all, so a dial can only time out.
  // IPv4 listeners only.
  void fillAcceptQueue() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Socket client = openSocket(AF_INET);
    if (client == noSocket) throw std::runtime_error("cannot fill the accept queue");
    clients_.push_back(client);
    if (v6_ || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot fill the accept queue");
    }
  }

 private:
  SocketsStarted sockets_;  // first in, last out
  Socket fd_ = noSocket;
  int port_ = 0;
  bool v6_ = false;
  std::vector<Socket> clients_;
};

// A loopback port that nothing listens on (taken from the system, then released).
inline int closedLoopbackPort() {
  LoopbackListener probe;
  return probe.port();
}

}  // namespace nexgate::testing

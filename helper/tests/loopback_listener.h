#pragma once

// TCP listeners on the loopback interface for connect tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace nexgate::testing {

class LoopbackListener {
 public:
  // IPv4 127.0.0.1 or IPv6 ::1 on a free port. Check valid() for ::1, which
  // some machines lack.
  explicit LoopbackListener(bool v6 = false, int backlog = 16) {
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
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
      ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    v6_ = v6;
  }
  ~LoopbackListener() {
    for (const int client : clients_) ::close(client);
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool valid() const { return fd_ >= 0; }
  int port() const { return port_; }

  // Whether a client connection is waiting to be accepted (it is accepted and closed).
  bool acceptPending() {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 1000) != 1) return false;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    ::close(client);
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
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) throw std::runtime_error("cannot fill the accept queue");
    clients_.push_back(client);
    if (v6_ || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot fill the accept queue");
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool v6_ = false;
  std::vector<int> clients_;
};

// A loopback port that nothing listens on (taken from the system, then released).
inline int closedLoopbackPort() {
  LoopbackListener probe;
  return probe.port();
}

}  // namespace nexgate::testing

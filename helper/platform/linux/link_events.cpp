#include "helper/platform/network_facts.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace nexgate {
namespace {

class RouteNetlinkLinkEvents final : public LinkEvents {
 public:
  explicit RouteNetlinkLinkEvents(int descriptor) : descriptor_(descriptor) {}
  ~RouteNetlinkLinkEvents() override { ::close(descriptor_); }

  bool wait(std::chrono::milliseconds limit) override {
    pollfd waiting{descriptor_, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, limit.count())));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // The content does not matter, only that something changed: drain it all.
    char buffer[8192];
    while (::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    return true;
  }

 private:
  int descriptor_;
};

}  // namespace

std::unique_ptr<LinkEvents> LinkEvents::open() {
  const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (descriptor < 0) return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK;
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::make_unique<RouteNetlinkLinkEvents>(descriptor);
}

}  // namespace nexgate

#pragma once

// Connections to the helper's endpoint that this process opens and keeps, each
// served once so that the helper surely counts it. Sixteen of them use up the
// places the helper gives one user: its next connection is closed unanswered.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::connection::testing {

class HeldHelperConnections {
 public:
  static constexpr int placesOfOneUser = 16;

  HeldHelperConnections(const std::filesystem::path& socket, int count) {
    for (int index = 0; index < count; ++index) {
      const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (client < 0) throw std::runtime_error("cannot make a socket");
      held_.push_back(client);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = socket.string();
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      constexpr std::string_view request = "{\"cmd\":\"status\",\"args\":{}}\n";
      if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::send(client, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
          !answered(client)) {
        throw std::runtime_error("the helper did not serve held connection " + std::to_string(index + 1));
      }
    }
  }
  ~HeldHelperConnections() { release(); }
  HeldHelperConnections(const HeldHelperConnections&) = delete;
  HeldHelperConnections& operator=(const HeldHelperConnections&) = delete;

  // Closes them; the helper frees the places once it sees the ends.
  void release() {
    for (const int client : held_) ::close(client);
    held_.clear();
  }

 private:
  static bool answered(int client) {
    char byte = 0;
    pollfd waiting{client, POLLIN, 0};
    while (::poll(&waiting, 1, 5000) == 1 && ::recv(client, &byte, 1, 0) == 1) {
      if (byte == '\n') return true;
    }
    return false;
  }

  std::vector<int> held_;
};

}  // namespace orbiq::connection::testing

#pragma once

// A stand-in for the running service's endpoint, for tests of its clients.

#include "helper/platform/pipe_transport.h"
#include "helper/tests/test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nexgate::testing {

// Points the helper's endpoint at a fresh temporary folder for its lifetime.
class PipeFolder {
 public:
  PipeFolder() {
    if (const char* old = std::getenv("NEXGATE_PIPE_DIR")) previous_ = old;
    ::setenv("NEXGATE_PIPE_DIR", folder_.path().c_str(), 1);
  }
  ~PipeFolder() {
    if (previous_) {
      ::setenv("NEXGATE_PIPE_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("NEXGATE_PIPE_DIR");
    }
  }
  PipeFolder(const PipeFolder&) = delete;
  PipeFolder& operator=(const PipeFolder&) = delete;

  std::string endpoint() const { return pipeLocation(pipeName); }

 private:
  TemporaryDirectory folder_;
  std::optional<std::string> previous_;
};

struct FakeHelperBehaviour {
  std::string reply;                        // sent verbatim after each request line
  bool answer = true;                       // false: read the request, then stay silent
  int backlog = 8;
  std::chrono::milliseconds acceptAfter{0};  // connections wait in the backlog until then
};

inline FakeHelperBehaviour replying(std::string reply) {
  FakeHelperBehaviour behaviour;
  behaviour.reply = std::move(reply);
  return behaviour;
}

// Listens on the helper's endpoint; per connection reads one request line,
// records it, sends the reply and closes.
class FakeHelperEndpoint {
 public:
  explicit FakeHelperEndpoint(FakeHelperBehaviour behaviour) : behaviour_(std::move(behaviour)) {
    path_ = pipeLocation(pipeName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, behaviour_.backlog) != 0) {
      throw std::runtime_error("cannot listen on " + path_);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHelperEndpoint() {
    stop_ = true;
    thread_.join();
    for (const int fd : held_) ::close(fd);
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  FakeHelperEndpoint(const FakeHelperEndpoint&) = delete;
  FakeHelperEndpoint& operator=(const FakeHelperEndpoint&) = delete;

  // Later connections get this reply instead.
  void setReply(std::string reply) {
    const std::lock_guard lock(mutex_);
    behaviour_.reply = std::move(reply);
  }

  std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

  // Answers every connection left silent so far (answer = false), late, and closes it.
  void answerSilentClients(std::string_view reply) {
    std::vector<int> clients;
    {
      const std::lock_guard lock(mutex_);
      clients = std::exchange(silent_, {});
    }
    for (const int client : clients) {
      sendAll(client, reply);
      ::close(client);
    }
  }

  // A client that sits in the backlog (its request already sent), so that with
  // a backlog of 0 the next client finds the endpoint busy.
  void queueWaitingClient(std::string_view request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    held_.push_back(client);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("cannot queue a client");
    }
  }

 private:
  void serve() {
    const auto acceptFrom = std::chrono::steady_clock::now() + behaviour_.acceptAfter;
    while (!stop_) {
      if (std::chrono::steady_clock::now() < acceptFrom) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) != 1) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string line = readRequestLine(client);
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(line));
      }
      if (!behaviour_.answer) {
        const std::lock_guard lock(mutex_);
        silent_.push_back(client);
        continue;
      }
      std::string reply;
      {
        const std::lock_guard lock(mutex_);
        reply = behaviour_.reply;
      }
      sendAll(client, reply);
      ::close(client);
    }
    const std::lock_guard lock(mutex_);
    for (const int fd : silent_) ::close(fd);
    silent_.clear();
  }

  static void sendAll(int client, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  static std::string readRequestLine(int client) {
    std::string line;
    char c = 0;
    pollfd waiting{client, POLLIN, 0};
    while (::poll(&waiting, 1, 2000) == 1 && ::recv(client, &c, 1, 0) == 1 && c != '\n') line += c;
    return line;
  }

  FakeHelperBehaviour behaviour_;
  std::string path_;
  int listener_ = -1;
  std::vector<int> held_;
  std::vector<int> silent_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace nexgate::testing

#include "helper/platform/pipe_client.h"

#include "helper/platform/linux/system_error_text.h"
#include "helper/platform/pipe_transport.h"
#include "helper/platform/wait_time.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace nexgate {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for the given events; the error text, empty when ready.
std::string waitReady(int fd, short events, Clock::time_point deadline) {
  pollfd waiting{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, millisecondsUntil(deadline));
    if (ready > 0) return {};
    if (ready == 0) return "i/o timeout";
    if (errno != EINTR) return systemErrorText(errno);
  }
}

class UnixSocketConnection final : public PipeClientConnection {
 public:
  UnixSocketConnection(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~UnixSocketConnection() override { ::close(fd_); }
  UnixSocketConnection(const UnixSocketConnection&) = delete;
  UnixSocketConnection& operator=(const UnixSocketConnection&) = delete;

  std::string writeAll(std::string_view bytes, Clock::time_point deadline) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL: a vanished server is an error text, not SIGPIPE.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN) return failure("write", systemErrorText(errno));
      if (std::string error = waitReady(fd_, POLLOUT, deadline); !error.empty()) return failure("write", error);
    }
    return {};
  }

  std::string readLine(std::string& line, Clock::time_point deadline) override {
    for (;;) {
      if (takeWholeLine(pending_, line)) return {};
      char buffer[65536];
      const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
      if (received > 0) {
        pending_.append(buffer, static_cast<std::size_t>(received));
        continue;
      }
      if (received == 0) return failure("read", pending_.empty() ? "end of stream" : "unexpected end of stream");
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return failure("read", systemErrorText(errno));
      if (std::string error = waitReady(fd_, POLLIN, deadline); !error.empty()) return failure("read", error);
    }
  }

 private:
  std::string failure(std::string_view operation, std::string_view reason) const {
    std::string text(operation);
    text += ' ';
    text += path_;
    text += ": ";
    text += reason;
    return text;
  }

  int fd_;
  std::string path_;
  std::string pending_;  // bytes read past the last line
};

}  // namespace

PipeConnectResult connectPipe(std::string_view name, std::chrono::milliseconds waitLimit) {
  const std::string path = pipeLocation(name);
  const std::string prefix = "dial unix " + path + ": ";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {nullptr, prefix + "file name too long"};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const auto deadline = Clock::now() + waitLimit;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return {nullptr, prefix + "socket: " + systemErrorText(errno)};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return {std::make_unique<UnixSocketConnection>(fd, path), {}};
    }
    const int error = errno;
    if (error == EINPROGRESS) {
      std::string waitError = waitReady(fd, POLLOUT, deadline);
      int pending = 0;
      socklen_t length = sizeof pending;
      if (waitError.empty()) {
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
        if (pending == 0) return {std::make_unique<UnixSocketConnection>(fd, path), {}};
      }
      ::close(fd);
      return {nullptr, prefix + "connect: " + (waitError.empty() ? systemErrorText(pending) : waitError)};
    }
    ::close(fd);
    // A full backlog means the server is alive but busy: worth waiting for.
    // Anything else (no such file, refused) means no service is listening.
    if (error != EAGAIN && error != EINTR) return {nullptr, prefix + "connect: " + systemErrorText(error)};
    const auto now = Clock::now();
    if (now >= deadline) return {nullptr, prefix + "connect: " + systemErrorText(error)};
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - now));
  }
}

}  // namespace nexgate

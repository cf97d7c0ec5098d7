#include "helper/platform/linux/unix_socket_listener.h"

#include "helper/log.h"
#include "helper/rate_limited_log.h"
#include "helper/platform/linux/owned_fd.h"
#include "helper/platform/linux/peer_access.h"
#include "helper/platform/linux/system_error_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace nexgate {
namespace {

// The supplementary groups the peer held when it connected; none when the
// system will not tell, which leaves the peer fewer rights, never more.
std::vector<std::uint32_t> peerGroups(int fd) {
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return {groups.begin(), groups.end()};
    }
    // ERANGE tells the length needed.
    if (errno != ERANGE || length / sizeof(gid_t) <= groups.size()) return {};
    groups.resize(length / sizeof(gid_t));
  }
}

class SocketConnection final : public PipeConnection {
 public:
  SocketConnection(int fd, PeerCredentials peer, std::chrono::milliseconds writeLimit)
      : fd_(fd), peer_(peer), writeLimit_(writeLimit) {}
  ~SocketConnection() override { ::close(fd_); }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t received = ::recv(fd_, buffer, capacity, 0);
      if (received >= 0 || errno != EINTR) return received;
    }
  }

  bool writeAll(std::string_view bytes) override {
    const auto deadline = std::chrono::steady_clock::now() + writeLimit_;
    while (!bytes.empty()) {
      // MSG_NOSIGNAL: a client that hung up must not take the helper down.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;  // EWOULDBLOCK is the same here
      // The client is not reading: wait for room, but not past the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd room{fd_, POLLOUT, 0};
      if (::poll(&room, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
  }

  std::optional<PeerCredentials> peer() const override { return peer_; }

 private:
  int fd_;
  PeerCredentials peer_;
  std::chrono::milliseconds writeLimit_;
};

class LockFileClaim final : public EndpointClaim {
 public:
  explicit LockFileClaim(int fd) : fd_(fd) {}
  ~LockFileClaim() override { ::close(fd_); }  // the lock goes with the descriptor
  LockFileClaim(const LockFileClaim&) = delete;
  LockFileClaim& operator=(const LockFileClaim&) = delete;

 private:
  int fd_;
};

// Which file is ours: the socket file may be replaced behind our back, and
// close() must then leave the newcomer alone.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

class UnixSocketListener final : public PipeListener {
 public:
  UnixSocketListener(std::string path, FileIdentity identity, int listenFd, int wakeFd, PeerFilter filter,
                     std::chrono::milliseconds answerTimeLimit)
      : path_(std::move(path)),
        identity_(identity),
        listenFd_(listenFd),
        wakeFd_(wakeFd),
        filter_(std::move(filter)),
        answerTimeLimit_(answerTimeLimit) {}

  ~UnixSocketListener() override {
    close();
    std::lock_guard lock(mutex_);
    if (listenFd_ >= 0) releaseDescriptors();
  }

  UnixSocketListener(const UnixSocketListener&) = delete;
  UnixSocketListener& operator=(const UnixSocketListener&) = delete;

  std::unique_ptr<PipeConnection> accept() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return nullptr;
      ++activeAccepts_;
    }
    PeerCredentials peer;
    int fd = nextServedConnection(peer);
    std::lock_guard lock(mutex_);
    --activeAccepts_;
    if (closed_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
      // The descriptors outlive close() while someone still polls them.
      if (activeAccepts_ == 0 && listenFd_ >= 0) releaseDescriptors();
    }
    if (fd < 0) return nullptr;
    try {
      return std::make_unique<SocketConnection>(fd, peer, answerTimeLimit_);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    const std::uint64_t wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &wake, sizeof wake);
    removeSocketFile();
    if (activeAccepts_ == 0) releaseDescriptors();
  }

 private:
  // The next connection whose peer is served; -1 once closed or when accepting failed for good.
  int nextServedConnection(PeerCredentials& peer) {
    for (;;) {
      pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        logLine("pipe: poll: " + systemErrorText(errno));
        return -1;
      }
      if (waits[1].revents != 0) return -1;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        const int error = errno;
        // Another accept() took it, or the client gave up while queued.
        if (error == EAGAIN || error == EINTR || error == ECONNABORTED || error == EPROTO) {
          continue;
        }
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          logLine("pipe: accept: " + systemErrorText(error) + ", retrying");
          pollfd wakeOnly{wakeFd_, POLLIN, 0};
          ::poll(&wakeOnly, 1, 100);  // a short breather, still woken by close()
          continue;
        }
        logLine("pipe: accept: " + systemErrorText(error));
        return -1;
      }
      if (served(fd, peer)) return fd;
      ::close(fd);  // no answer at all for a refused peer
    }
  }

  bool served(int fd, PeerCredentials& credentials) const {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
      refusals_.write("pipe: refused peer with unknown credentials: " + systemErrorText(errno));
      return false;
    }
    credentials = PeerCredentials{peer.uid, peer.gid, peer.pid, peerGroups(fd)};
    if (filter_(peer.uid)) return true;
    refusals_.write("pipe: refused peer uid " + std::to_string(peer.uid) + " (no login session)");
    return false;
  }

  void removeSocketFile() const {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) return;
    if (info.st_dev != identity_.device || info.st_ino != identity_.inode) return;
    ::unlink(path_.c_str());
  }

  void releaseDescriptors() {
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = -1;
    wakeFd_ = -1;
  }

  const std::string path_;
  const FileIdentity identity_;
  std::mutex mutex_;
  bool closed_ = false;
  int activeAccepts_ = 0;
  int listenFd_;
  int wakeFd_;
  const PeerFilter filter_;
  const std::chrono::milliseconds answerTimeLimit_;
  mutable RateLimitedLog refusals_;  // a refused user can provoke them as fast as it connects
};

ListenResult failure(std::string error) { return ListenResult{nullptr, std::move(error)}; }

// Whether a live server takes connections at the address.
bool serverAnswers(const sockaddr_un& address) {
  OwnedFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (probe.get() < 0) return false;
  const int connected = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // EAGAIN: alive, only its queue is full.
  return connected == 0 || errno == EAGAIN;
}

// Makes room for bind: a live server is an error; whatever else sits at the
// path is left over from an earlier run and removed (a symlink itself, never its target).
std::string clearPath(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    return "inspect " + path + ": " + systemErrorText(error);
  }
  if (S_ISSOCK(info.st_mode) && serverAnswers(address)) return "another helper is already listening on " + path;
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    if (error != ENOENT) return "remove stale " + path + ": " + systemErrorText(error);
  }
  return {};
}

}  // namespace

bool peerServedNow(uid_t uid) {
  if (uid == 0) return true;  // no need to ask logind on every request of the system itself
  const bool logind = logindRunning();
  return peerServed(uid, logind, logind && hasLoginSession(uid));
}

ListenResult listenUnixSocket(const std::string& path, PeerFilter filter, std::chrono::milliseconds answerTimeLimit) {
  // The socket is bound under a staging name and renamed into place once it
  // listens, so a client never finds the file before connections are taken.
  const std::string staging = path + ".binding";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || staging.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
    return failure("socket path does not fit a unix socket address: " + path);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (std::string error = clearPath(path, address); !error.empty()) return failure(std::move(error));

  sockaddr_un stagingAddress{};
  stagingAddress.sun_family = AF_UNIX;
  std::memcpy(stagingAddress.sun_path, staging.data(), staging.size());
  ::unlink(staging.c_str());  // left by a helper that died while starting

  OwnedFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listening.get() < 0) return failure("socket: " + systemErrorText(errno));

  // Every local user may connect (access is checked per peer); the mode comes
  // from the umask at creation, as a chmod on the path could follow a symlink.
  const mode_t previousMask = ::umask(0111);
  const int bound = ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&stagingAddress), sizeof stagingAddress);
  const int bindError = errno;
  ::umask(previousMask);
  if (bound != 0) return failure("bind " + path + ": " + systemErrorText(bindError));

  // From here on a failure takes the fresh socket file away again.
  const auto abandon = [&path, &staging](const char* step) {
    const int error = errno;
    ::unlink(staging.c_str());
    return failure(std::string(step) + " " + path + ": " + systemErrorText(error));
  };
  struct stat info {};
  if (::lstat(staging.c_str(), &info) != 0) return abandon("inspect");
  const FileIdentity identity{info.st_dev, info.st_ino};
  if (::listen(listening.get(), SOMAXCONN) != 0) return abandon("listen on");
  OwnedFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return abandon("wake-up event for");
  if (::rename(staging.c_str(), path.c_str()) != 0) return abandon("publish");

  auto listener =
      std::make_unique<UnixSocketListener>(path, identity, listening.release(), wake.release(), std::move(filter),
                                           answerTimeLimit);
  return ListenResult{std::move(listener), {}};
}

ListenResult listenPipe(std::string_view name) { return listenUnixSocket(pipeLocation(name), peerServedNow); }

ClaimResult claimEndpoint(std::string_view name) {
  // A lock on a file beside the socket: the kernel drops it with the process,
  // so a crashed helper never blocks the next one.
  const std::string path = pipeLocation(name) + ".lock";
  OwnedFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return {nullptr, "open " + path + ": " + systemErrorText(errno)};
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {nullptr, "another helper is already running (" + path + " is held)"};
    return {nullptr, "lock " + path + ": " + systemErrorText(errno)};
  }
  return {std::make_unique<LockFileClaim>(lock.release()), {}};
}

}  // namespace nexgate

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace nexgate::testing {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

inline sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

// A Unix socket of the given type bound at path; -1 on failure.
inline int boundUnixSocket(const std::string& path, int type) {
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  const sockaddr_un address = unixAddress(path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// A connected stream socket; -1 on failure (errno tells why).
inline int connectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = unixAddress(path);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A child process that sits in a folder as the given user and group, with no
// supplementary groups and dumpable like any user's own process, until
// destroyed; given a file, it holds that open for reading as well. Needs root.
class ProcessInFolder {
 public:
  ProcessInFolder(const std::string& folder, uid_t uid, gid_t gid, const std::string& heldFile = {}) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      // Raw calls: only this process changes, and only system calls run after fork.
      if (::chdir(folder.c_str()) != 0 || ::syscall(SYS_setgroups, 0, nullptr) != 0 ||
          ::syscall(SYS_setresgid, gid, gid, gid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0 ||
          ::prctl(PR_SET_DUMPABLE, 1) != 0) {
        ::_exit(1);
      }
      const int held = heldFile.empty() ? -1 : ::open(heldFile.c_str(), O_RDONLY);
      if (!heldFile.empty() && held < 0) ::_exit(1);
      if (::write(ready[1], &held, sizeof held) != sizeof held) ::_exit(1);
      char byte = 0;
      while (::read(hold[0], &byte, 1) != 0) {
        if (errno != EINTR) break;
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    ready_ = pid_ > 0 && ::read(ready[0], &held_, sizeof held_) == sizeof held_;
    ::close(ready[0]);
  }
  ~ProcessInFolder() {
    ::close(hold_);  // the child ends when it sees the end of the pipe
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ProcessInFolder(const ProcessInFolder&) = delete;
  ProcessInFolder& operator=(const ProcessInFolder&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // The held file's descriptor in the child; -1 without one.
  int heldDescriptor() const { return held_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  int held_ = -1;
  bool ready_ = false;
};

}  // namespace nexgate::testing

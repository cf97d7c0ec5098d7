#include "helper/platform/child_process.h"

#include "helper/platform/linux/inherited_descriptors.h"
#include "helper/platform/linux/owned_fd.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

extern char** environ;

namespace nexgate {
namespace {

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Tells the parent why the child could not become the program.
[[noreturn]] void failChild(int statusWrite) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(statusWrite, &error, sizeof error);
  ::_exit(127);
}

// Gives up root for the account's user, keeping only what a TUN engine needs,
// as ambient capabilities so that they survive the exec (and reach helpers
// such as ip(8) that the engine runs). Raw system calls: only this thread exists.
bool becomeOwnUser(const ChildAccount& account) {
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
  if (::syscall(SYS_setresuid, account.uid, account.uid, account.uid) != 0) return false;
  constexpr std::array<int, 3> kept{CAP_NET_ADMIN, CAP_NET_RAW, CAP_NET_BIND_SERVICE};
  std::uint32_t mask = 0;
  for (const int capability : kept) mask |= 1U << capability;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> data{};
  data[0].effective = mask;
  data[0].permitted = mask;
  data[0].inheritable = mask;
  if (::syscall(SYS_capset, &header, data.data()) != 0) return false;
  for (const int capability : kept) {
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0) return false;
  }
  return ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) == 0;
}

// Only async-signal-safe calls: the helper is multithreaded. Reports errno on
// the status pipe when the program could not be started.
[[noreturn]] void runChild(const char* program, char* const* arguments, const char* folder, int nullDevice,
                           int errorWrite, int statusWrite, const ChildAccount& account) {
  const auto fail = [statusWrite]() { failChild(statusWrite); };
  // The engine stops on SIGINT; the helper blocks or ignores it for itself.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) ::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Own session and process group, so a group signal reaches the engine and
  // whatever it starts, and nothing of the helper.
  if (::setsid() < 0) fail();
  if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
      ::syscall(SYS_setresgid, account.gid, account.gid, account.gid) != 0) {
    fail();
  }
  if (account.ownUser && !becomeOwnUser(account)) fail();
  // Nothing the engine runs may gain rights through set-user-id programs.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail();
  if (::dup2(nullDevice, STDIN_FILENO) < 0 || ::dup2(nullDevice, STDOUT_FILENO) < 0 ||
      ::dup2(errorWrite, STDERR_FILENO) < 0) {
    fail();
  }
  // Marked rather than closed: the status pipe has to stay open until the exec.
  if (!markInheritedDescriptorsCloseOnExec()) fail();
  if (::chdir(folder) != 0) fail();
  ::execve(program, arguments, environ);
  failChild(statusWrite);
}

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, int errorStream) : pid_(pid), running_(pid), errorStream_(errorStream) {}
  ~LinuxChild() override {
    if (errorStream_ >= 0) ::close(errorStream_);
  }
  LinuxChild(const LinuxChild&) = delete;
  LinuxChild& operator=(const LinuxChild&) = delete;

  int id() const override { return pid_; }

  void collectErrorOutput(const std::function<void(std::string_view)>& sink) override {
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t count = ::read(errorStream_, buffer.data(), buffer.size());
      if (count > 0) {
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(std::exchange(errorStream_, -1));
  }

  void waitExit() override {
    // Without reaping, so the process id cannot be reused while a stop may still signal it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }

  void release() override {
    if (std::exchange(running_, 0) == 0) return;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  bool interrupt() override { return running_ > 0 && ::kill(-running_, SIGINT) == 0; }

  void kill() override {
    if (running_ <= 0) return;
    ::kill(-running_, SIGKILL);
    // Should it have left its group, the process itself still goes.
    ::kill(running_, SIGKILL);
  }

 private:
  const pid_t pid_;
  pid_t running_;  // 0 once released
  int errorStream_;
};

}  // namespace

ChildStart startChildProcess(const ChildLaunch& launch) {
  std::vector<std::string> argumentTexts{launch.program};
  argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> arguments;
  for (std::string& argument : argumentTexts) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  const OwnedFd nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nullDevice.get() < 0) return {nullptr, systemError("open /dev/null", errno)};
  std::array<int, 2> errorPipe{};
  if (::pipe2(errorPipe.data(), O_CLOEXEC) != 0) return {nullptr, systemError("pipe", errno)};
  OwnedFd errorRead(errorPipe[0]);
  std::optional<OwnedFd> errorWrite(std::in_place, errorPipe[1]);
  std::array<int, 2> statusPipe{};
  if (::pipe2(statusPipe.data(), O_CLOEXEC) != 0) return {nullptr, systemError("pipe", errno)};
  const OwnedFd statusRead(statusPipe[0]);
  std::optional<OwnedFd> statusWrite(std::in_place, statusPipe[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return {nullptr, systemError("start engine", errno)};
  if (pid == 0) {
    runChild(arguments[0], arguments.data(), launch.workingFolder.c_str(), nullDevice.get(), errorWrite->get(),
             statusWrite->get(), launch.account);
  }
  errorWrite.reset();
  statusWrite.reset();
  // The status pipe closes on exec; bytes on it are the child's errno.
  int childError = 0;
  ssize_t statusBytes = 0;
  do {
    statusBytes = ::read(statusRead.get(), &childError, sizeof childError);
  } while (statusBytes < 0 && errno == EINTR);
  if (statusBytes > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {nullptr, systemError("start engine " + launch.program, childError)};
  }
  return {std::make_unique<LinuxChild>(pid, errorRead.release()), {}};
}

}  // namespace nexgate

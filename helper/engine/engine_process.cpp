#include "helper/engine/engine_process.h"

#include "common/base64.h"
#include "common/text.h"
#include "helper/engine/engine_binary.h"
#include "helper/engine/engine_identity.h"
#include "helper/engine/inherited_descriptors.h"
#include "helper/engine/run_folder.h"
#include "helper/log.h"
#include "helper/session/rule_set_check.h"
#include "helper/validator/config_validator.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

extern char** environ;

namespace nexgate {
namespace {

constexpr std::size_t detailLimit = 300;

Failure systemFailure(const std::string& what, int error) {
  return Failure::plain(what + ": " + std::strerror(error));
}

void removeFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Removes the working folder unless the engine took it over.
class FolderGuard {
 public:
  explicit FolderGuard(std::string folder) : folder_(std::move(folder)) {}
  ~FolderGuard() { removeFolder(folder_); }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  void release() { folder_.clear(); }

 private:
  std::string folder_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A new file only the engine can read; a duplicate tag replaces the earlier file.
MaybeFailure writePrivateFile(const std::string& path, std::string_view content, const EngineIdentity& identity) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemFailure("remove " + path, errno);
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return systemFailure("open " + path, errno);
  if (::fchmod(file.get(), 0600) != 0) return systemFailure("chmod " + path, errno);
  if (::fchown(file.get(), identity.uid, identity.gid) != 0) return systemFailure("chown " + path, errno);
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return systemFailure("write " + path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(file.release()) != 0) return systemFailure("write " + path, errno);
  return std::nullopt;
}

// Tells the parent why the child could not become the engine.
[[noreturn]] void failChild(int statusWrite) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(statusWrite, &error, sizeof error);
  ::_exit(127);
}

// Gives up root for the engine user, keeping only what a TUN engine needs, as
// ambient capabilities so that they survive the exec (and reach helpers such
// as ip(8) that the engine runs). Raw system calls: only this thread exists.
bool becomeEngineUser(const EngineIdentity& identity) {
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
  if (::syscall(SYS_setresuid, identity.uid, identity.uid, identity.uid) != 0) return false;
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
// the status pipe when the engine could not be started.
[[noreturn]] void runChild(const char* program, char* const* arguments, const char* folder, int nullDevice,
                           int errorWrite, int statusWrite, const EngineIdentity& identity) {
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
      ::syscall(SYS_setresgid, identity.gid, identity.gid, identity.gid) != 0) {
    fail();
  }
  if (identity.dedicatedUser && !becomeEngineUser(identity)) fail();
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

}  // namespace

EngineProcess::EngineProcess(pid_t pid, int errorStream, std::string folder, const EngineLaunch& launch)
    : processId_(pid),
      folder_(std::move(folder)),
      politeWait_(launch.politeWait),
      killWait_(launch.killWait),
      errorStream_(errorStream),
      running_(pid) {}

EngineProcess::~EngineProcess() {
  // Only reached after the process has ended; the folder must not outlive the engine.
  removeFolder(folder_);
}

void EngineProcess::watch(const std::function<void(std::function<void()>)>& runDetached) {
  std::function<void()> watcher = [self = shared_from_this()] { self->waitProc(); };
  if (runDetached) {
    runDetached(std::move(watcher));
  } else {
    std::thread(std::move(watcher)).detach();
  }
}

void EngineProcess::waitProc() {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(errorStream_, buffer.data(), buffer.size());
    if (count > 0) {
      log_.write(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(errorStream_);
  errorStream_ = -1;
  // Wait without reaping, so the process id cannot be reused while stop may still signal it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(processId_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::function<void()> handler;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    while (::waitpid(processId_, nullptr, 0) < 0 && errno == EINTR) {
    }
    handler = std::move(onExit_);
    onExit_ = nullptr;
    done_ = true;
  }
  doneSignal_.notify_all();
  if (handler) std::thread(std::move(handler)).detach();
}

bool EngineProcess::alive() const {
  const std::lock_guard lock(mutex_);
  return !stopped_;
}

std::string EngineProcess::exitDetail() const {
  const std::string text = log_.text();
  const std::string_view trimmed = orbiq::trimSpace(text);
  if (trimmed.empty()) return "engine exited";
  if (trimmed.size() > detailLimit) return std::string(trimmed.substr(trimmed.size() - detailLimit));
  return std::string(trimmed);
}

void EngineProcess::setExitHandler(std::function<void()> handler) {
  {
    const std::lock_guard lock(mutex_);
    if (!stopped_) {
      onExit_ = std::move(handler);
      return;
    }
  }
  if (handler) std::thread(std::move(handler)).detach();
}

void EngineProcess::stop() {
  std::unique_lock lock(mutex_);
  onExit_ = nullptr;
  const pid_t pid = std::exchange(running_, 0);
  if (pid > 0) {
    // SIGINT to the group stands in for the console break.
    if (!stopped_ && ::kill(-pid, SIGINT) != 0) ::kill(-pid, SIGKILL);
    if (!doneSignal_.wait_for(lock, politeWait_, [this] { return done_; })) {
      if (!stopped_) ::kill(-pid, SIGKILL);
      doneSignal_.wait_for(lock, killWait_, [this] { return done_; });
    }
  }
  lock.unlock();
  removeFolder(folder_);
}

EngineStart startEngine(ValidatedConfig& validated, const std::vector<RuleSetData>& ruleSets,
                        const EngineLaunch& launch) {
  if (auto failure = checkRuleSets(ruleSets)) return {nullptr, std::move(failure)};
  const EngineBinary binary =
      launch.engineFolder.empty() ? engineBinary() : engineBinary(launch.engineFolder);
  if (binary.error) return {nullptr, Failure(*binary.error)};
  EngineIdentity identity;
  if (launch.identity) {
    identity = *launch.identity;
  } else {
    EngineIdentityChoice choice = engineIdentity();
    if (choice.refusal) return {nullptr, Failure(*choice.refusal)};
    identity = *choice.identity;
    if (!identity.dedicatedUser) {
      logLine("engine: no user " + std::string(engineUserName) + ", the engine runs as root with group " +
              std::to_string(engineGroupId));
    }
  }

  const std::string root = launch.workingRoot.empty() ? engineRunFolder() : launch.workingRoot;
  if (launch.workingRoot.empty()) {
    if (auto failure = prepareRunFolder(root)) return {nullptr, std::move(failure)};
  }
  std::string pattern = root + "/tun-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {nullptr, systemFailure("create working folder", errno)};
  const std::string folder = pattern;
  FolderGuard guard(folder);
  // The engine may keep its own files there; nobody else may look inside.
  if (::chown(folder.c_str(), identity.uid, identity.gid) != 0) {
    return {nullptr, systemFailure("chown " + folder, errno)};
  }

  std::map<std::string, std::string, std::less<>> pathsByTag;
  for (const RuleSetData& ruleSet : ruleSets) {
    const auto bytes = orbiq::base64Decode(ruleSet.data);
    if (!bytes) return {nullptr, Failure(CodedError(error_code::configRejected, "rule set data"))};
    std::string path = folder + "/" + ruleSet.tag + ".srs";
    if (auto failure = writePrivateFile(path, *bytes, identity)) return {nullptr, std::move(failure)};
    pathsByTag[ruleSet.tag] = std::move(path);
  }
  // Without rule sets the map is empty, so any declared rule set is refused as not supplied.
  if (auto rejection = validated.rewriteRuleSetPaths(pathsByTag)) return {nullptr, Failure(*rejection)};
  const std::string configPath = folder + "/config.json";
  if (auto failure = writePrivateFile(configPath, validated.marshal(), identity)) {
    return {nullptr, std::move(failure)};
  }

  std::vector<std::string> argumentTexts{binary.path, "run", "-c", configPath, "-D", folder};
  std::vector<char*> arguments;
  for (std::string& argument : argumentTexts) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  FileDescriptor nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nullDevice.get() < 0) return {nullptr, systemFailure("open /dev/null", errno)};
  std::array<int, 2> errorPipe{};
  if (::pipe2(errorPipe.data(), O_CLOEXEC) != 0) return {nullptr, systemFailure("pipe", errno)};
  FileDescriptor errorRead(errorPipe[0]);
  FileDescriptor errorWrite(errorPipe[1]);
  std::array<int, 2> statusPipe{};
  if (::pipe2(statusPipe.data(), O_CLOEXEC) != 0) return {nullptr, systemFailure("pipe", errno)};
  FileDescriptor statusRead(statusPipe[0]);
  FileDescriptor statusWrite(statusPipe[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return {nullptr, systemFailure("start engine", errno)};
  if (pid == 0) {
    runChild(arguments[0], arguments.data(), folder.c_str(), nullDevice.get(), errorWrite.get(), statusWrite.get(),
             identity);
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
    return {nullptr, systemFailure("start engine " + binary.path, childError)};
  }

  try {
    auto engine = std::make_shared<EngineProcess>(pid, errorRead.get(), folder, launch);
    engine->watch(launch.runDetached);
    errorRead.release();  // the watcher's now
    guard.release();
    return {engine, std::nullopt};
  } catch (const std::exception& error) {
    // Without its watcher nobody would ever stop, reap or report this engine.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {nullptr, Failure::plain(std::string("start engine: ") + error.what())};
  }
}

}  // namespace nexgate

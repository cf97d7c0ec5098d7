#include "client/platform/detached_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace orbiq::platform {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  void reset() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

[[noreturn]] void reportAndExit(int statusWrite) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(statusWrite, &error, sizeof error);
  ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: the client is multithreaded.
[[noreturn]] void runDetached(int program, char* const* arguments, int nullDevice, int statusWrite) {
  if (::setsid() < 0) reportAndExit(statusWrite);
  // The second fork hands the program to init: the client never has to reap it.
  const pid_t programProcess = ::fork();
  if (programProcess < 0) reportAndExit(statusWrite);
  if (programProcess > 0) ::_exit(0);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) ::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(nullDevice, STDIN_FILENO) < 0 || ::dup2(nullDevice, STDOUT_FILENO) < 0 ||
      ::dup2(nullDevice, STDERR_FILENO) < 0) {
    reportAndExit(statusWrite);
  }
  // Marked rather than closed: the status pipe must stay open until the exec.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) reportAndExit(statusWrite);
  // From the descriptor, not the path: the file checked is the file started.
  ::fexecve(program, arguments, environ);
  reportAndExit(statusWrite);
}

[[noreturn]] void fail(const std::filesystem::path& program, int error) {
  throw std::system_error(error, std::generic_category(), "cannot start " + program.string());
}

}  // namespace

OpenedProgram::OpenedProgram(std::filesystem::path program) : path_(std::move(program)) {
  // O_NOCTTY | O_NONBLOCK: a device or FIFO swapped in is never waited on; it fails to start.
  descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor_ < 0) fail(path_, errno);
}

OpenedProgram::~OpenedProgram() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string OpenedProgram::openFilePath() const {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(descriptor_);
}

void startDetachedProgram(const OpenedProgram& opened, const std::vector<std::string>& arguments) {
  const std::filesystem::path& program = opened.path();
  struct stat status {};
  if (::fstat(opened.descriptor(), &status) != 0) fail(program, errno);
  if ((status.st_mode & S_IXUSR) == 0 && ::fchmod(opened.descriptor(), (status.st_mode & 07777) | S_IXUSR) != 0) {
    fail(program, errno);
  }

  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  Descriptor nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nullDevice.get() < 0) fail(program, errno);
  std::array<int, 2> statusPipe{};
  if (::pipe2(statusPipe.data(), O_CLOEXEC) != 0) fail(program, errno);
  Descriptor statusRead(statusPipe[0]);
  Descriptor statusWrite(statusPipe[1]);

  const pid_t child = ::fork();
  if (child < 0) fail(program, errno);
  if (child == 0) runDetached(opened.descriptor(), argv.data(), nullDevice.get(), statusWrite.get());
  statusWrite.reset();
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on the exec; bytes on it are the errno of a failed start.
  int childError = 0;
  ssize_t received = 0;
  do {
    received = ::read(statusRead.get(), &childError, sizeof childError);
  } while (received < 0 && errno == EINTR);
  if (received > 0) fail(program, childError);
}

}  // namespace orbiq::platform

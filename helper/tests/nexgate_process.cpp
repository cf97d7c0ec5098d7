#include "helper/tests/nexgate_process.h"

#include "helper/platform/pipe_transport.h"
#include "helper/tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nexgate::testing {

using namespace std::chrono_literals;

Client::Client(const std::filesystem::path& socketPath) {
  descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  connected_ = ::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  timeval timeout{10, 0};
  ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

Client::~Client() { ::close(descriptor_); }

bool Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> Client::receiveLine() {
  for (;;) {
    const auto lineFeed = pending_.find('\n');
    if (lineFeed != std::string::npos) {
      std::string line = pending_.substr(0, lineFeed);
      pending_.erase(0, lineFeed + 1);
      return line;
    }
    char buffer[65536];
    const ssize_t received = ::recv(descriptor_, buffer, sizeof buffer, 0);
    if (received <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(received));
  }
}

std::optional<std::string> Client::ask(std::string_view request) {
  if (!send(request)) return std::nullopt;
  return receiveLine();
}

NexgateProcess::NexgateProcess(const std::filesystem::path& folder, std::vector<std::string> extraEnvironment,
                               std::vector<std::string> commandPrefix)
    : folder_(folder), commandPrefix_(std::move(commandPrefix)) {
  // A helper removes and creates nftables tables: never in the machine's own network namespace.
  // Its loopback comes up so that latency probes can reach listeners placed there (see networkNamespace).
  if (commandPrefix_.empty() && ::geteuid() == 0) {
    commandPrefix_ = {"unshare", "--net", "--", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""};
  }
  std::filesystem::copy_file(NEXGATE_EXECUTABLE, executable(), std::filesystem::copy_options::overwrite_existing);
  pid_ = spawn({}, std::move(extraEnvironment), folder / "stderr.log");
}

NexgateProcess::~NexgateProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::filesystem::path NexgateProcess::networkNamespace() const {
  return "/proc/" + std::to_string(pid_) + "/ns/net";
}

std::filesystem::path NexgateProcess::socketPath() const { return folder_ / std::string(pipeName); }

std::string NexgateProcess::log() const { return readFile(folder_ / "stderr.log"); }

bool NexgateProcess::waitForSocket() const {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (std::filesystem::exists(socketPath())) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::optional<int> NexgateProcess::waitForExit(std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

int NexgateProcess::runToEnd(std::vector<std::string> arguments, const std::filesystem::path& logFile) const {
  const pid_t child = spawn(std::move(arguments), {}, logFile);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t NexgateProcess::spawn(std::vector<std::string> arguments, std::vector<std::string> extraEnvironment,
                            const std::filesystem::path& logFile) const {
  // The first entry of a name wins: the extra ones, then the folder as the endpoint's, then ours.
  std::vector<std::string> environment = std::move(extraEnvironment);
  environment.push_back("NEXGATE_PIPE_DIR=" + folder_.string());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "NEXGATE_PIPE_DIR=", 17) != 0 && std::strncmp(*entry, "NOTIFY_SOCKET=", 14) != 0) {
      environment.emplace_back(*entry);
    }
  }
  arguments.insert(arguments.begin(), executable().string());
  arguments.insert(arguments.begin(), commandPrefix_.begin(), commandPrefix_.end());
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Signals blocked in the caller must not stay blocked in the helper.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  // The path search only matters for a prefix such as "ip"; the executable's own path is absolute.
  const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
  return child;
}

double peakResidentMebibytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace nexgate::testing

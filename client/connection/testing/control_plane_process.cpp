#include "client/connection/testing/control_plane_process.h"

#include "client/account/testing/dev_surface.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace orbiq::connection::testing {

namespace {

// Standard output until the line that says it listens; empty when it ended or stayed silent.
std::string firstLines(int descriptor, std::chrono::milliseconds limit) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (seen.find("listening on") == std::string::npos || seen.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{descriptor, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[512];
    const ssize_t read = ::read(descriptor, buffer, sizeof buffer);
    if (read <= 0) return {};
    seen.append(buffer, static_cast<std::size_t>(read));
  }
  return seen;
}

}  // namespace

ControlPlaneProcess::ControlPlaneProcess(const std::filesystem::path& program, const std::string& brandHost)
    : address_(account::testing::privateLoopbackAddress()) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the control plane");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<std::string> arguments = {program.string(), "--state", state_.path().string(), "--listen",
                                        address_ + ":443", "--name", brandHost};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  const std::string said = spawned == 0 ? firstLines(output[0], std::chrono::seconds(20)) : std::string();
  ::close(output[0]);
  if (said.empty()) {
    if (spawned == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    throw std::runtime_error("the control plane " + program.string() + " did not start listening");
  }
  caPem_ = nexgate::testing::readFile(state_ / "ca.pem");
}

ControlPlaneProcess::~ControlPlaneProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace orbiq::connection::testing

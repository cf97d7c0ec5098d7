// The host executable as a user starts it: a private copy with a chosen
// client library in "data", run to its end or stopped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostFolder {
 public:
  explicit HostFolder(const char* appLibrary) {
    char pattern[] = "/tmp/orbiq-host-XXXXXX";
    folder_ = mkdtemp(pattern);
    fs::copy_file(ORBIQ_EXECUTABLE, folder_ / "Orbiq");
    if (appLibrary != nullptr) {
      fs::create_directory(folder_ / "data");
      fs::copy_file(appLibrary, folder_ / "data" / "app.so");
    }
  }
  ~HostFolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = (folder_ / "Orbiq").string();
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    // Settings and secrets of the client go into the private folder.
    std::vector<std::string> environment;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      environment.push_back(std::string(variable) + "=" + (folder_ / variable).string());
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).starts_with("XDG_")) continue;
      environment.emplace_back(*entry);
    }
    std::vector<char*> pointers;
    for (std::string& entry : environment) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, pointers.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit status once the process ended within the limit.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  std::string errorOutput() const {
    std::ifstream file(folder_ / "stderr.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
};

TEST(DesktopHost, ExitsWithOneWhenTheClientLibraryIsMissing) {
  HostFolder host(nullptr);
  host.start();
  EXPECT_EQ(host.waitForExit(30s), 1);
  EXPECT_NE(host.errorOutput().find("cannot load the client library"), std::string::npos) << host.errorOutput();
}

TEST(DesktopHost, ExitsWithOneWhenTheClientCannotCreateItsWindow) {
  HostFolder host(FAILING_APP_LIBRARY);
  host.start();
  EXPECT_EQ(host.waitForExit(30s), 1);
  EXPECT_NE(host.errorOutput().find("could not create its window"), std::string::npos) << host.errorOutput();
}

TEST(DesktopHost, ExitsWithZeroWhenTheWindowIsDestroyed) {
  HostFolder host(CLOSING_APP_LIBRARY);
  host.start();
  EXPECT_EQ(host.waitForExit(30s), 0) << host.errorOutput();
}

TEST(DesktopHost, RunsTheRealClientUntilStopped) {
  HostFolder host(REAL_APP_LIBRARY);
  host.start();
  // The client shows its window and keeps running: closing is its own decision.
  EXPECT_EQ(host.waitForExit(3s), std::nullopt) << host.errorOutput();
  const std::string output = host.errorOutput();
  EXPECT_EQ(output.find("qrc:"), std::string::npos) << "QML reported errors:\n" << output;
}

}  // namespace

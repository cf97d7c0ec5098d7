// The host executable as a user starts it: a private copy with a chosen
// client library in "data", run to its end or stopped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

  // Starts the host with these arguments after the program name and these
  // variables added to (or replacing) the test's environment.
  void start(const std::vector<std::string>& extraArguments = {},
             const std::vector<std::string>& extraEnvironment = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = (folder_ / "Orbiq").string();
    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> arguments;
    for (std::string& argument : argumentTexts) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    // Settings and secrets of the client go into the private folder.
    std::vector<std::string> environment = extraEnvironment;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      environment.push_back(std::string(variable) + "=" + (folder_ / variable).string());
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.starts_with("XDG_")) continue;
      const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& added) {
        return text.substr(0, text.find('=') + 1) == std::string_view(added).substr(0, added.find('=') + 1);
      });
      if (!replaced) environment.emplace_back(text);
    }
    std::vector<char*> pointers;
    for (std::string& entry : environment) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(), pointers.data()), 0);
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

  std::string errorOutput() const { return read("stderr.txt"); }

  // A file in the host's folder; empty when there is none.
  std::string read(const std::string& name) const {
    std::ifstream file(folder_ / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Waits until the file in the host's folder holds the text (or, with
  // present false, no longer holds it).
  bool waitForText(const std::string& name, const std::string& text, bool present = true,
                   std::chrono::milliseconds limit = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string content = read(name);
      if (!content.empty() && (content.find(text) != std::string::npos) == present) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  const fs::path& folder() const { return folder_; }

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

// Lines of a report that start with the word, without it.
std::vector<std::string> reportLines(const std::string& report, const std::string& word) {
  std::vector<std::string> lines;
  std::istringstream stream(report);
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with(word + " ")) lines.push_back(line.substr(word.size() + 1));
  }
  return lines;
}

TEST(DesktopHost, HandsTheClientItsArgumentsAndStartGeometryWithTheProductIcon) {
  HostFolder host(REPORTING_APP_LIBRARY);
  // Under the C locale too, the arguments reach the client as UTF-8.
  const std::vector<std::string> arguments = {"--minimised", "登录 ü", ""};
  host.start(arguments, {"LC_ALL=C", "LANG=C"});
  ASSERT_TRUE(host.waitForText("start.txt", "icon")) << host.errorOutput();
  const std::string report = host.read("start.txt");
  EXPECT_EQ(reportLines(report, "argument"), arguments) << report;
  // The offscreen platform has one screen, at the origin.
  EXPECT_EQ(reportLines(report, "geometry"), std::vector<std::string>{"10 10 1280 720"});
  EXPECT_EQ(reportLines(report, "screen"), std::vector<std::string>{"0"});
  EXPECT_EQ(reportLines(report, "icon"), std::vector<std::string>{"16 24 32 48 64 128 256"});
  EXPECT_EQ(reportLines(report, "icon-drawn"), std::vector<std::string>{"32 32"});
  EXPECT_EQ(host.waitForExit(0ms), std::nullopt) << host.errorOutput();
}

// The host quiets a library's set-up only while it loads the client: the
// client, and whatever it starts, see the user's environment unchanged.
TEST(DesktopHost, LeavesTheEnvironmentAsTheUserSetItOnceTheClientIsLoaded) {
  const struct {
    std::vector<std::string> environment;
    std::string seen;
  } cases[] = {{{}, "unset"}, {{"GNUTLS_NO_IMPLICIT_INIT=0"}, "0"}, {{"GNUTLS_NO_IMPLICIT_INIT="}, ""}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.seen);
    HostFolder host(REPORTING_APP_LIBRARY);
    host.start({}, each.environment);
    ASSERT_TRUE(host.waitForText("start.txt", "gnutls-setup")) << host.errorOutput();
    const std::string report = host.read("start.txt");
    EXPECT_EQ(reportLines(report, "gnutls-setup"), std::vector<std::string>{each.seen}) << report;
  }
}

// A private fontconfig setup whose only font folder is an empty temporary one.
class PrivateFonts {
 public:
  explicit PrivateFonts(const fs::path& under) : fonts_(under / "fonts"), configuration_(under / "fonts.conf") {
    fs::create_directories(fonts_);
    std::ofstream(configuration_) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                  << "<fontconfig><dir>" << fonts_.string() << "</dir><cachedir>"
                                  << (under / "font-cache").string() << "</cachedir></fontconfig>\n";
  }
  std::vector<std::string> environment() const { return {"FONTCONFIG_FILE=" + configuration_.string()}; }
  const fs::path& folder() const { return fonts_; }

 private:
  fs::path fonts_;
  fs::path configuration_;
};

// A system font file of the family, for copying into the private folder.
std::optional<fs::path> systemFont(const std::string& fileName) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator("/usr/share/fonts", ignored)) {
    if (entry.path().filename() == fileName) return entry.path();
  }
  return std::nullopt;
}

TEST(DesktopHost, FontsInstalledOrRemovedWhileRunningReachTheClient) {
  const std::optional<fs::path> sans = systemFont("DejaVuSans.ttf");
  const std::optional<fs::path> serif = systemFont("DejaVuSerif.ttf");
  ASSERT_TRUE(sans && serif) << "the DejaVu fonts come with the system's fontconfig";
  HostFolder host(REPORTING_APP_LIBRARY);
  const PrivateFonts fonts(host.folder());
  fs::copy_file(*sans, fonts.folder() / "DejaVuSans.ttf");
  host.start({}, fonts.environment());
  ASSERT_TRUE(host.waitForText("families.txt", "DejaVu Sans")) << host.errorOutput();
  EXPECT_EQ(host.read("families.txt").find("DejaVu Serif"), std::string::npos);

  fs::copy_file(*serif, fonts.folder() / "DejaVuSerif.ttf");
  EXPECT_TRUE(host.waitForText("families.txt", "DejaVu Serif")) << host.read("families.txt");

  fs::remove(fonts.folder() / "DejaVuSerif.ttf");
  EXPECT_TRUE(host.waitForText("families.txt", "DejaVu Serif", false)) << host.read("families.txt");
  EXPECT_NE(host.read("families.txt").find("DejaVu Sans"), std::string::npos);
}

TEST(DesktopHost, AFontFolderMadeWhileRunningIsWatchedFromThen) {
  const std::optional<fs::path> serif = systemFont("DejaVuSerif.ttf");
  ASSERT_TRUE(serif);
  HostFolder host(REPORTING_APP_LIBRARY);
  const PrivateFonts fonts(host.folder());
  fs::remove(fonts.folder());
  host.start({}, fonts.environment());
  ASSERT_TRUE(host.waitForText("families.txt", "families")) << host.errorOutput();

  // A user's first font install makes the folder and then fills it.
  fs::create_directory(fonts.folder());
  fs::copy_file(*serif, fonts.folder() / "DejaVuSerif.ttf");
  EXPECT_TRUE(host.waitForText("families.txt", "DejaVu Serif")) << host.read("families.txt");
}

}  // namespace

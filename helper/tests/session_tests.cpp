#include "helper/session/last_error_file.h"
#include "helper/session/session.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace nexgate {
namespace {

using testing::TemporaryDirectory;

TEST(LastErrorFile, ReplacesItsContentWithMode0644AndIsRemoved) {
  TemporaryDirectory directory;
  const auto file = directory / "last-error.txt";
  const mode_t previous = ::umask(077);
  writeLastError(file, "engine_failed: a much longer first message");
  writeLastError(file, "tun_failed: short");
  ::umask(previous);
  EXPECT_EQ(testing::readFile(file), "tun_failed: short");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1) << "no partial file left";
  clearLastError(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  clearLastError(file);  // nothing there: ignored
}

TEST(LastErrorFile, UnwritableFolderIsIgnored) {
  writeLastError("/nonexistent-folder/last-error.txt", "x");
  SUCCEED();
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : session_(environment()) {}

  SessionEnvironment environment() {
    SessionEnvironment environment;
    environment.lastErrorFile = directory_ / "last-error.txt";
    environment.flushDnsCache = [this] { ++flushes_; };
    environment.interfaceCounters = [](std::string_view) { return InterfaceCounters{7, 9}; };
    environment.resolveHost = [this](std::string_view host) {
      resolved_.emplace_back(host);
      return ResolveOutcome{};
    };
    return environment;
  }

  TemporaryDirectory directory_;
  int flushes_ = 0;
  std::vector<std::string> resolved_;
  Session session_;
};

TEST_F(SessionTest, FreshSessionIsDisconnectedWithZeroStatistics) {
  EXPECT_EQ(session_.statusMap(), (nlohmann::json{{"state", "disconnected"}, {"kill_switch", false}, {"supported", true}}));
  EXPECT_EQ(session_.statsMap(), (nlohmann::json{{"tx", 0}, {"rx", 0}, {"uptime_ms", 0}}))
      << "counters are read only while an engine runs";
}

TEST_F(SessionTest, StopAndRestoreOnAClearNetwork) {
  session_.stop();
  EXPECT_EQ(flushes_, 1) << "a stop always flushes the resolver cache";
  EXPECT_EQ(session_.restore(), "network already clear");
  EXPECT_EQ(flushes_, 2);
  EXPECT_EQ(session_.statusMap()["state"], "disconnected");
}

TEST_F(SessionTest, ResolveRefusesHostsNotFromASuccessfulStart) {
  for (const char* host : {"api.example.com", "", "  "}) {
    const auto resolution = session_.resolveBrand(host);
    ASSERT_TRUE(resolution.failure);
    EXPECT_EQ(resolution.failure->message(), "forbidden: host not in brand list");
  }
  EXPECT_TRUE(resolved_.empty()) << "nothing is looked up for a refused host";
}

}  // namespace
}  // namespace nexgate

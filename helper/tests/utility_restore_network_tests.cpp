#include "common/time_format.h"
#include "helper/tests/fake_helper_endpoint.h"
#include "helper/tests/test_support.h"
#include "helper/utility/executable_folder.h"
#include "helper/utility/restore_network_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace nexgate {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using nlohmann::json;

const std::chrono::system_clock::time_point fixedNow{std::chrono::seconds{1738317845}};
const WallClock fixedClock = [] { return fixedNow; };

PipeCallResult answered(bool ok, json result) {
  PipeCallResult response;
  response.ok = ok;
  response.result = std::move(result);
  return response;
}

PipeCallResult unreachable(std::string error) {
  PipeCallResult response;
  response.transportError = std::move(error);
  return response;
}

TEST(RestoreNetworkMessage, UsesTheServiceLogOnlyWhenThereIsOne) {
  struct Case {
    const char* name;
    PipeCallResult response;
    std::string message;
  };
  const Case cases[] = {
      {"log", answered(true, {{"log", "removed filters\n"}}), "removed filters\n"},
      {"empty log", answered(true, {{"log", ""}}), "network already clear"},
      {"log not text", answered(true, {{"log", 3}}), "network already clear"},
      {"result not an object", answered(true, "removed"), "network already clear"},
      {"not ok", answered(false, {{"log", "x"}}), "network already clear"},
      {"transport failure", unreachable("dial unix /run/x: connect: no such file or directory"),
       "network already clear\nhelper pipe unavailable: dial unix /run/x: connect: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restoreNetworkMessage(c.response), c.message);
  }
}

TEST(RestoreNetworkCli, AppendsTheOutcomeBesideTheExecutable) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // nullopt: no service at all
    std::string message;               // for no service: its start
  };
  const Case cases[] = {
      {"service log", "{\"ok\":true,\"result\":{\"log\":\"removed packet filters\\nstopped engine\\n\"}}\n",
       "removed packet filters\nstopped engine\n"},
      {"empty log", "{\"ok\":true,\"result\":{\"log\":\"\"}}\n", "network already clear"},
      {"garbage", "garbage\n", "network already clear\nhelper pipe unavailable: decode response: not JSON"},
      {"service stopped", std::nullopt, "network already clear\nhelper pipe unavailable: dial unix "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PipeFolder pipes;
    testing::TemporaryDirectory logFolder;
    const auto logPath = logFolder / "restore-network.log";
    testing::writeFile(logPath, "earlier line\n");
    std::optional<testing::FakeHelperEndpoint> helper;
    if (c.reply) helper.emplace(testing::replying(*c.reply));

    EXPECT_EQ(restoreNetworkCLI(logFolder.path().string(), fixedClock), 0);

    const std::string prefix = "earlier line\n" + orbiq::rfc3339Local(fixedNow) + " ";
    const std::string content = testing::readFile(logPath);
    if (c.reply) {
      EXPECT_EQ(content, prefix + c.message + "\n");
      EXPECT_THAT(helper->requests(), ElementsAre(R"({"cmd":"restore-network","args":null})"));
    } else {
      EXPECT_THAT(content, StartsWith(prefix + c.message));
      EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3);  // earlier, and a message of two lines
      EXPECT_EQ(content.back(), '\n');
    }
  }
}

TEST(RestoreNetworkCli, NewLogIsReadableByAllWhateverTheUmask) {
  testing::PipeFolder pipes;
  testing::TemporaryDirectory logFolder;
  const mode_t previous = ::umask(077);
  const int status = restoreNetworkCLI(logFolder.path().string(), fixedClock);
  ::umask(previous);
  EXPECT_EQ(status, 0);
  struct stat info {};
  ASSERT_EQ(::stat((logFolder / "restore-network.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Root may write anywhere, so the log is made unopenable by its shape, not by permissions.
TEST(RestoreNetworkCli, UnopenableLogGivesStatusOne) {
  testing::PipeFolder pipes;
  testing::TemporaryDirectory logFolder;
  EXPECT_EQ(restoreNetworkCLI((logFolder / "missing-folder").string(), fixedClock), 1);
  EXPECT_FALSE(std::filesystem::exists(logFolder / "missing-folder"));

  std::filesystem::create_directory(logFolder / "restore-network.log");
  EXPECT_EQ(restoreNetworkCLI(logFolder.path().string(), fixedClock), 1);
}

TEST(ExeDir, IsTheFolderOfThisProgram) {
  EXPECT_EQ(exeDir(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace nexgate

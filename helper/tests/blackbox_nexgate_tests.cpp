// Drives the real Nexgate executable in console mode over its socket, from a
// private copy of the executable so its files land in a temporary folder.
#include "helper/protocol/wire_records.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

extern char** environ;

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::NexgateProcess;
using testing::TemporaryDirectory;

using testing::disconnectedStatus;
class NexgateConsole : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(helper_.waitForSocket()) << helper_.log(); }

  TemporaryDirectory folder_;
  NexgateProcess helper_{folder_.path()};
};

TEST_F(NexgateConsole, AnnouncesConsoleModeAndServesTwoClientsAtOnce) {
  EXPECT_NE(helper_.log().find("console mode, pipe xzh-611byrwiw088jyx45175"), std::string::npos) << helper_.log();
  Client first(helper_.socketPath());
  Client second(helper_.socketPath());
  ASSERT_TRUE(first.connected() && second.connected());
  // The second client is answered while the first one is connected and silent.
  EXPECT_EQ(second.ask("\n\r\n{\"cmd\":\"status\"}\r\n"), disconnectedStatus);
  EXPECT_EQ(first.ask("{\"cmd\":\"status\"} stray\n"),
            R"({"ok":false,"error":"invalid_argument","detail":"malformed request"})");
  EXPECT_EQ(first.ask("{\"cmd\":\"stats\"}\n"), R"({"ok":true,"result":{"rx":0,"tx":0,"uptime_ms":0}})");
  EXPECT_EQ(second.ask("{\"cmd\":\"restore-network\"}\n"), R"({"ok":true,"result":{"log":"network already clear"}})");
}

TEST_F(NexgateConsole, LineLengthBoundaryOverTheSocket) {
  const std::string head = R"({"cmd":"status","pad":")";
  const std::string tail = "\"}\n";
  const std::string atLimit = head + std::string(maximumRequestLineBytes - head.size() - tail.size(), 'x') + tail;

  Client served(helper_.socketPath());
  EXPECT_EQ(served.ask(atLimit), disconnectedStatus);
  EXPECT_EQ(served.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << "the connection stays usable";

  Client refused(helper_.socketPath());
  refused.send(head + "x" + atLimit.substr(head.size()));
  EXPECT_EQ(refused.receiveLine(), std::nullopt) << "closed without an answer";

  Client next(helper_.socketPath());
  EXPECT_EQ(next.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << "other connections are unaffected";
}

TEST_F(NexgateConsole, ALongRequestInFlightDoesNotHoldUpOtherClients) {
  Client slow(helper_.socketPath());
  const std::string head = R"({"cmd":"start","args":{"mode":"rule","config":")";
  ASSERT_TRUE(slow.send(head + std::string(8 << 20, 'x')));  // the rest comes later

  Client quick(helper_.socketPath());
  EXPECT_EQ(quick.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);

  ASSERT_TRUE(slow.send("\",\"rule_sets\":[{\"tag\":\"geoip-us\"}]}}\n"));
  EXPECT_EQ(slow.receiveLine(), R"({"ok":false,"error":"config_rejected","detail":"rule set tag"})");
  EXPECT_EQ(testing::readFile(folder_ / "last-error.txt"), "config_rejected: rule set tag");
  EXPECT_EQ(quick.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);
}

TEST_F(NexgateConsole, RestoreNetworkCommandLineReachesTheRunningService) {
  EXPECT_EQ(helper_.runToEnd({"restore-network"}, folder_ / "restore.stderr"), 0);
  const std::string log = testing::readFile(folder_ / "restore-network.log");
  EXPECT_NE(log.find(" network already clear\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(NexgateConsole, FirstSignalStopsServingSecondEndsTheProcess) {
  ASSERT_EQ(::kill(helper_.pid(), SIGINT), 0);
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::filesystem::exists(helper_.socketPath()) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(Client(helper_.socketPath()).connected()) << "the listener is closed";
  EXPECT_EQ(helper_.waitForExit(300ms), std::nullopt) << "the process stays after the first stop";
  ASSERT_EQ(::kill(helper_.pid(), SIGTERM), 0);
  EXPECT_TRUE(helper_.waitForExit(10s).has_value());
}

TEST(NexgateCommandLine, RestoreNetworkWithoutAServiceStillSucceeds) {
  TemporaryDirectory folder;
  std::filesystem::copy_file(NEXGATE_EXECUTABLE, folder / "Nexgate");
  // No helper listens in this folder.
  const std::string command = "NEXGATE_PIPE_DIR=" + folder.path().string() + " " + (folder / "Nexgate").string() +
                              " restore-network 2>" + (folder / "stderr.log").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string log = testing::readFile(folder / "restore-network.log");
  const auto firstBreak = log.find('\n');
  ASSERT_NE(firstBreak, std::string::npos) << log;
  EXPECT_TRUE(log.substr(0, firstBreak).ends_with(" network already clear")) << log;
  EXPECT_TRUE(log.substr(firstBreak + 1).starts_with("helper pipe unavailable: ")) << log;
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// Under the service manager: readiness and stop are told over the notify socket.
TEST(NexgateService, ReportsReadyAndStopsOnTermination) {
  TemporaryDirectory folder;
  const auto notifyPath = folder / "notify";
  const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, notifyPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval timeout{10, 0};
  ::setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  NexgateProcess helper(folder.path(), {"NOTIFY_SOCKET=" + notifyPath.string()});
  auto nextMessage = [&] {
    char buffer[512];
    const ssize_t received = ::recv(notify, buffer, sizeof buffer, 0);
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
  };
  std::string messages;
  while (messages.find("READY=1") == std::string::npos) {
    const std::string message = nextMessage();
    ASSERT_FALSE(message.empty()) << messages << helper.log();
    messages += message + "|";
  }
  EXPECT_EQ(helper.log().find("console mode"), std::string::npos);
  Client client(helper.socketPath());
  EXPECT_EQ(client.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);

  ASSERT_EQ(::kill(helper.pid(), SIGTERM), 0);
  std::string stopping;
  while (stopping.find("STOPPING=1") == std::string::npos) {
    const std::string message = nextMessage();
    ASSERT_FALSE(message.empty()) << stopping << helper.log();
    stopping += message;
  }
  EXPECT_EQ(helper.waitForExit(10s), 0);
  EXPECT_FALSE(std::filesystem::exists(helper.socketPath()));
  ::close(notify);
}

}  // namespace
}  // namespace nexgate

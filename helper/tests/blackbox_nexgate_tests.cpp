// Drives the real Nexgate executable in console mode over its socket, from a
// private copy of the executable so its files land in a temporary folder.
#include "helper/protocol/wire_records.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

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

// A pids cgroup of our own (version 1 or 2, whichever this machine mounts),
// removed again once the helper in it has ended.
class PidsCgroup {
 public:
  explicit PidsCgroup(int limit) {
    for (const char* root : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
      const std::filesystem::path candidate =
          std::filesystem::path(root) / ("nexgate-test-" + std::to_string(::getpid()));
      std::error_code error;
      if (!std::filesystem::exists(std::filesystem::path(root) / "cgroup.procs", error)) continue;
      if (!std::filesystem::create_directory(candidate, error) && !std::filesystem::exists(candidate)) continue;
      if (!std::filesystem::exists(candidate / "pids.max")) {
        std::filesystem::remove(candidate, error);
        continue;
      }
      testing::writeFile(candidate / "pids.max", std::to_string(limit));
      path_ = candidate;
      return;
    }
  }
  ~PidsCgroup() {
    if (path_.empty()) return;
    // Whatever still runs in it goes back to the parent, so the group can go.
    std::ifstream members(path_ / "cgroup.procs");
    for (std::string pid; std::getline(members, pid);) {
      std::ofstream(path_.parent_path() / "cgroup.procs") << pid << std::flush;
    }
    std::error_code error;
    for (int attempt = 0; attempt < 100 && !std::filesystem::remove(path_, error); ++attempt) {
      std::this_thread::sleep_for(20ms);
    }
  }
  PidsCgroup(const PidsCgroup&) = delete;
  PidsCgroup& operator=(const PidsCgroup&) = delete;

  bool usable() const { return !path_.empty(); }
  // Moves every thread of the process in.
  void add(pid_t pid) const { testing::writeFile(path_ / "cgroup.procs", std::to_string(pid)); }

 private:
  std::filesystem::path path_;
};

std::size_t threadsOf(pid_t pid) {
  std::error_code error;
  const auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
  return error ? 0 : static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator{}));
}

TEST_F(NexgateConsole, RunningOutOfThreadsClosesConnectionsNotTheService) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a cgroup";
  ASSERT_EQ(Client(helper_.socketPath()).ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);
  // Room for the helper's own threads and a few connections, far less than the
  // connection limits allow: thread starts fail, as under a unit's TasksMax.
  PidsCgroup cgroup(static_cast<int>(threadsOf(helper_.pid())) + 4);
  if (!cgroup.usable()) GTEST_SKIP() << "no pids cgroup controller to limit the helper with";
  cgroup.add(helper_.pid());

  std::vector<std::unique_ptr<Client>> idle;
  for (int connection = 0; connection < 40; ++connection) {
    idle.push_back(std::make_unique<Client>(helper_.socketPath()));
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(helper_.waitForExit(0ms), std::nullopt) << "the service is still running\n" << helper_.log();
  idle.clear();

  std::optional<std::string> answer;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    answer = Client(helper_.socketPath()).ask("{\"cmd\":\"status\"}\n");
    if (answer == disconnectedStatus) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(answer, disconnectedStatus) << helper_.log();
  EXPECT_NE(helper_.log().find("pipe: cannot serve a connection"), std::string::npos) << helper_.log();
}

TEST_F(NexgateConsole, OneUserCannotTakeEveryConnection) {
  std::vector<std::unique_ptr<Client>> idle;
  for (int connection = 0; connection < 16; ++connection) {
    idle.push_back(std::make_unique<Client>(helper_.socketPath()));
    ASSERT_EQ(idle.back()->ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << connection;
  }
  EXPECT_EQ(Client(helper_.socketPath()).ask("{\"cmd\":\"status\"}\n"), std::nullopt)
      << "the seventeenth connection of one user is closed unanswered";
  EXPECT_NE(helper_.log().find("pipe: refused a connection of uid " + std::to_string(::getuid()) +
                               ": too many connections"),
            std::string::npos)
      << helper_.log();
  idle.pop_back();
  std::optional<std::string> answer;
  for (int attempt = 0; attempt < 50 && answer != disconnectedStatus; ++attempt) {
    std::this_thread::sleep_for(20ms);
    answer = Client(helper_.socketPath()).ask("{\"cmd\":\"status\"}\n");
  }
  EXPECT_EQ(answer, disconnectedStatus) << "a freed place is served again";
}

TEST_F(NexgateConsole, ManyHugeRequestsAtOnceStayWithinTheAddressSpace) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine; the limit is measured in the normal build";
#endif
  // The largest legal request, twelve times at once, under an address-space
  // limit that holds a few of them, not all.
  const std::string head = R"({"cmd":"status","pad":")";
  const std::string tail = "\"}\n";
  const std::string huge = head + std::string(maximumRequestLineBytes - head.size() - tail.size(), 'x') + tail;
  std::ifstream status("/proc/" + std::to_string(helper_.pid()) + "/status");
  std::size_t virtualKib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) virtualKib = std::stoul(line.substr(7));
  }
  ASSERT_GT(virtualKib, 0u);
  const rlimit limit{(virtualKib << 10) + (400UL << 20), (virtualKib << 10) + (400UL << 20)};
  ASSERT_EQ(::prlimit(helper_.pid(), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);

  // Every client sends a few megabytes before any sends the rest, so all the
  // lines are growing at once: lines that each hold a share of the budget and
  // wait for more would all be refused together.
  std::vector<std::thread> senders;
  std::atomic<int> answered{0};
  std::latch started(12);
  const std::size_t firstPart = 7UL << 19;  // 3.5 MiB
  for (int client = 0; client < 12; ++client) {
    senders.emplace_back([&] {
      Client sender(helper_.socketPath());
      const bool sentFirst = sender.send(std::string_view(huge).substr(0, firstPart));
      started.arrive_and_wait();
      if (sentFirst && sender.send(std::string_view(huge).substr(firstPart)) &&
          sender.receiveLine() == disconnectedStatus) {
        ++answered;
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(helper_.waitForExit(0ms), std::nullopt) << helper_.log();
  EXPECT_GE(answered.load(), 1) << "requests within the budget are served";
  EXPECT_EQ(Client(helper_.socketPath()).ask(huge), disconnectedStatus) << "alone, the largest request passes";
  EXPECT_EQ(Client(helper_.socketPath()).ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);
}

TEST_F(NexgateConsole, ConcurrentFailedStartsLeaveOneWholeMessage) {
  // Two refusals of different lengths: a mix of both is neither.
  const std::string badTag = R"({"cmd":"start","args":{"config":"{}","rule_sets":[{"tag":"ads"}]}})" "\n";
  const std::string badConfig = R"({"cmd":"start","args":{"config":"[]"}})" "\n";
  const auto file = folder_ / "last-error.txt";
  std::set<std::string> valid;
  {
    Client probe(helper_.socketPath());
    probe.ask(badTag);
    valid.insert(testing::readFile(file));
    probe.ask(badConfig);
    valid.insert(testing::readFile(file));
  }
  ASSERT_EQ(valid.size(), 2u);
  std::atomic<bool> running{true};
  std::atomic<int> bad{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (running) {
      std::ifstream in(file);
      const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (valid.count(seen) == 0) ++bad;
      ++reads;
    }
  });
  std::vector<std::thread> clients;
  for (int client = 0; client < 8; ++client) {
    clients.emplace_back([&, client] {
      Client connection(helper_.socketPath());
      for (int round = 0; round < 300; ++round) connection.ask(client % 2 == 0 ? badTag : badConfig);
    });
  }
  for (auto& client : clients) client.join();
  running = false;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace nexgate

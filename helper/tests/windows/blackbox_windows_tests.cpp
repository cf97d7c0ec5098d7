// Drives the real Nexgate.exe in console mode over its named pipe, from a
// private copy of the executable so its files land in a scratch folder.
#include "helper/protocol/wire_records.h"
#include "helper/tests/windows/installed_service.h"
#include "helper/tests/windows/pipe_test_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using testing::NexgateProcess;
using testing::PipeClient;
using testing::ScratchFolder;

// Compared as exact text, so member order and spacing count. Many tests below also use it as a
// sign that a connection is being served.
constexpr const char* disconnectedStatus =
    R"({"ok":true,"result":{"kill_switch":false,"state":"disconnected","supported":true}})";

// Each test gets a fresh helper in a fresh folder. The folder has to be declared before the
// helper: the helper's initializer uses its path, and members are destroyed in reverse order, so
// the process object goes before the folder does.
class NexgateConsole : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can take a listening pipe
  // for granted.
  void SetUp() override { ASSERT_TRUE(helper_.waitForPipe()) << helper_.log(); }

  ScratchFolder folder_;
  NexgateProcess helper_{folder_.path()};
};

// The request carries its own line ending because some rows vary it. The expected answer has none.
struct Exchange {
  const char* name;
  std::string request;
  const char* answer;
};

TEST_F(NexgateConsole, AnswersEveryCommandAsTheProtocolSays) {
  EXPECT_NE(helper_.log().find("console mode, pipe xzh-611byrwiw088jyx45175"), std::string::npos) << helper_.log();
  // The rows share one connection and run in order, so a refused request must leave the connection
  // usable for the next row. The row with the short hash names a file that the test never creates,
  // yet expects the hash to be blamed: the hash's form is checked before the file is opened.
  const Exchange table[] = {
      {"blank lines first, carriage return", "\n\r\n{\"cmd\":\"status\"}\r\n", disconnectedStatus},
      {"stray word after the object", "{\"cmd\":\"status\"} stray\n",
       R"({"ok":false,"error":"invalid_argument","detail":"malformed request"})"},
      {"not JSON", "status\n", R"({"ok":false,"error":"invalid_argument","detail":"malformed request"})"},
      {"stats", "{\"cmd\":\"stats\"}\n", R"({"ok":true,"result":{"rx":0,"tx":0,"uptime_ms":0}})"},
      {"member in capitals", "{\"CMD\":\"status\"}\n", disconnectedStatus},
      {"command in capitals", "{\"cmd\":\"Status\"}\n", R"({"ok":false,"error":"unknown_command","detail":"Status"})"},
      {"empty command", "{\"cmd\":\"\"}\n", R"({"ok":false,"error":"unknown_command"})"},
      {"stop ignores its arguments", "{\"cmd\":\"stop\",\"args\":\"x\"}\n", disconnectedStatus},
      {"latency port as text", R"({"cmd":"latency","args":{"host":"127.0.0.1","port":"80"}})" "\n",
       R"({"ok":false,"error":"invalid_argument","detail":"malformed arguments"})"},
      {"latency without arguments", "{\"cmd\":\"latency\"}\n", R"({"ok":true,"result":{"ms":-1}})"},
      {"resolve before any start", R"({"cmd":"resolve","args":{"host":"example.com"}})" "\n",
       R"({"ok":false,"error":"forbidden","detail":"host not in brand list"})"},
      {"resolve with a number", R"({"cmd":"resolve","args":{"host":1}})" "\n",
       R"({"ok":false,"error":"invalid_argument","detail":"malformed arguments"})"},
      {"installer hash too short", R"({"cmd":"verify-installer","args":{"path":"x","sha256":"abc"}})" "\n",
       R"({"ok":false,"error":"invalid_argument","detail":"sha256"})"},
      {"start with a rule set of a foreign tag",
       R"({"cmd":"start","args":{"config":"{}","rule_sets":[{"tag":"ads"}]}})" "\n",
       R"({"ok":false,"error":"config_rejected","detail":"rule set tag"})"},
      {"start with arguments of the wrong type", R"({"cmd":"start","args":{"kill_switch":"yes"}})" "\n",
       R"({"ok":false,"error":"invalid_argument","detail":"malformed arguments"})"},
      {"restore network", "{\"cmd\":\"restore-network\"}\n", R"({"ok":true,"result":{"log":"network already clear"}})"},
      {"an unknown command", "{\"cmd\":\"reboot\"}\n", R"({"ok":false,"error":"unknown_command","detail":"reboot"})"},
      {"escaped characters in the detail", "{\"cmd\":\"<&>\"}\n",
       R"({"ok":false,"error":"unknown_command","detail":"\u003c\u0026\u003e"})"},
  };
  PipeClient client;
  ASSERT_TRUE(client.connected()) << client.openError();
  for (const Exchange& exchange : table) {
    EXPECT_EQ(client.ask(exchange.request), exchange.answer) << exchange.name;
  }
}

TEST_F(NexgateConsole, RecordsAFailedStartBesideTheExecutable) {
  PipeClient client;
  EXPECT_EQ(client.ask(R"({"cmd":"start","args":{"config":"{}","rule_sets":[{"tag":"ads"}]}})" "\n"),
            R"({"ok":false,"error":"config_rejected","detail":"rule set tag"})");
  // The file is read as soon as the answer has arrived, so the helper has to write it before
  // answering. The comparison is exact: code, colon, space and detail, with no line break at the
  // end.
  EXPECT_EQ(testing::readWholeFile(folder_ / "last-error.txt"), "config_rejected: rule set tag");
}

TEST_F(NexgateConsole, VerifiesAnInstallerByItsHash) {
  {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the helper is asked to open it.
    std::ofstream(folder_ / "setup.exe", std::ios::binary) << "abc";
  }
  const std::string path = (folder_ / "setup.exe").string();
  std::string escaped;
  // Backslashes must be doubled to stand inside a JSON string, so C:\a is sent as C:\\a. A Windows
  // path cannot contain a quotation mark, so nothing else is escaped.
  for (const char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // The SHA-256 of the three bytes written above, in capitals, so the helper must accept
  // upper-case hex digits.
  const std::string abc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  PipeClient client;
  EXPECT_EQ(client.ask(R"({"cmd":"verify-installer","args":{"path":")" + escaped + R"(","sha256":")" + abc + "\"}}\n"),
            R"({"ok":true})");
  std::string wrong = abc;
  // The changed text is still 64 hex digits, so it passes the check of its form and fails only
  // when compared with the file's hash. That is why the answer is binary_mismatch and not
  // invalid_argument.
  wrong[0] = 'C';
  EXPECT_EQ(client.ask(R"({"cmd":"verify-installer","args":{"path":")" + escaped + R"(","sha256":")" + wrong + "\"}}\n"),
            R"({"ok":false,"error":"binary_mismatch","detail":"installer hash mismatch"})");
  EXPECT_EQ(client.ask(R"({"cmd":"verify-installer","args":{"path":")" + escaped + R"(.missing","sha256":")" + abc +
                       "\"}}\n"),
            R"({"ok":false,"error":"invalid_argument","detail":"open installer"})");
}

TEST_F(NexgateConsole, TwoClientsAtOnceAreBothServed) {
  PipeClient first;
  PipeClient second;
  ASSERT_TRUE(first.connected() && second.connected());
  // The second client is answered while the first one is connected and silent.
  EXPECT_EQ(second.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);
  EXPECT_EQ(first.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);
}

TEST_F(NexgateConsole, LineLengthBoundaryOverThePipe) {
  const std::string head = R"({"cmd":"status","pad":")";
  const std::string tail = "\"}\n";
  // The limit counts the closing newline. The head is 23 bytes and the tail 3, so the filler is
  // the maximum less 26 and the whole line is exactly the maximum.
  const std::string atLimit = head + std::string(maximumRequestLineBytes - head.size() - tail.size(), 'x') + tail;

  PipeClient served;
  EXPECT_EQ(served.ask(atLimit), disconnectedStatus);
  EXPECT_EQ(served.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << "the connection stays usable";

  PipeClient refused;
  // The same line with one more filler byte, so it is one byte over the limit.
  refused.send(head + "x" + atLimit.substr(head.size()));
  EXPECT_EQ(refused.receiveLine(), std::nullopt) << "closed without an answer";

  PipeClient next;
  EXPECT_EQ(next.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << "other connections are unaffected";
}

TEST_F(NexgateConsole, ALongRequestInFlightDoesNotHoldUpOtherClients) {
  PipeClient slow;
  const std::string head = R"({"cmd":"start","args":{"mode":"rule","config":")";
  // 8 << 20 is 8,388,608 bytes with no newline, so the helper has an unfinished line on its hands
  // while the other client asks.
  ASSERT_TRUE(slow.send(head + std::string(8 << 20, 'x')));  // the rest comes later

  PipeClient quick;
  EXPECT_EQ(quick.ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);

  ASSERT_TRUE(slow.send("\",\"rule_sets\":[{\"tag\":\"geoip-us\"}]}}\n"));
  // The tag arrived only in the second part, so this answer shows that both parts were read as one
  // request.
  EXPECT_EQ(slow.receiveLine(), R"({"ok":false,"error":"config_rejected","detail":"rule set tag"})");
}

TEST_F(NexgateConsole, OneUserCannotTakeEveryConnection) {
  std::vector<std::unique_ptr<PipeClient>> idle;
  for (int connection = 0; connection < 16; ++connection) {
    idle.push_back(std::make_unique<PipeClient>());
    // Waiting for the answer makes sure this connection is already being served before the next
    // one opens, so the count of sixteen is reached without a race.
    ASSERT_EQ(idle.back()->ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << connection;
  }
  EXPECT_EQ(PipeClient().ask("{\"cmd\":\"status\"}\n"), std::nullopt)
      << "the seventeenth connection of one user is closed unanswered";
  EXPECT_NE(helper_.log().find(": too many connections"), std::string::npos) << helper_.log();
  idle.pop_back();
  std::optional<std::string> answer;
  // The helper may notice the closed connection only a little later, so the question is repeated
  // up to 50 times with 20 ms between, about a second of pauses. A missing answer compares unequal
  // to the status and keeps the loop going.
  for (int attempt = 0; attempt < 50 && answer != disconnectedStatus; ++attempt) {
    std::this_thread::sleep_for(20ms);
    answer = PipeClient().ask("{\"cmd\":\"status\"}\n");
  }
  EXPECT_EQ(answer, disconnectedStatus) << "a freed place is served again";
}

TEST_F(NexgateConsole, ClientsThatNeverReadDoNotStopTheService) {
  // Requests whose answers are never taken: each connection's answer waits in
  // the pipe, the helper's writes give up in time, and others are still served.
  std::vector<std::unique_ptr<PipeClient>> silent;
  // Each line is 17 bytes, so a connection sends 34,000 bytes. Each answer is at least 82 bytes,
  // so some 164,000 bytes per connection wait for a reader that never comes.
  const std::string many = [] {
    std::string lines;
    for (int request = 0; request < 2000; ++request) lines += "{\"cmd\":\"status\"}\n";
    return lines;
  }();
  // Eight connections stay well under the sixteen one user may hold, so the client that asks
  // afterwards cannot be turned away by that limit.
  for (int connection = 0; connection < 8; ++connection) {
    silent.push_back(std::make_unique<PipeClient>());
    silent.back()->send(many);
  }
  EXPECT_EQ(PipeClient().ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << helper_.log();
  // A zero wait only polls: no exit code means the process is still running.
  EXPECT_EQ(helper_.waitForExit(0ms), std::nullopt);
}

TEST_F(NexgateConsole, ASecondHelperIsRefusedAndTheFirstServesOn) {
  ScratchFolder otherFolder;
  // The second helper has its own folder and log, but the pipe name is the same for both, and that
  // is where they collide.
  NexgateProcess second(otherFolder.path());
  const std::optional<DWORD> exit = second.waitForExit(30s);
  ASSERT_TRUE(exit.has_value()) << second.log();
  EXPECT_EQ(*exit, 1u);
  EXPECT_NE(second.log().find("listen: another helper is already running"), std::string::npos) << second.log();
  EXPECT_EQ(PipeClient().ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << helper_.log();
}

TEST_F(NexgateConsole, RestoreNetworkCommandLineReachesTheRunningService) {
  EXPECT_EQ(helper_.runToEnd({L"restore-network"}, folder_ / "restore.stderr"), 0u);
  const std::string log = testing::readWholeFile(folder_ / "restore-network.log");
  EXPECT_NE(log.find(" network already clear\n"), std::string::npos) << log;
  // One line means the service was reached. Without a service a second line about the unavailable
  // pipe follows, as the next test shows.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// Uses no fixture, because the fixture's helper would hold the pipe open and this test needs it
// absent.
TEST(NexgateCommandLine, RestoreNetworkWithoutAServiceStillSucceeds) {
  ScratchFolder folder;
  const auto program = folder / "Nexgate.exe";
  std::filesystem::copy_file(NEXGATE_EXECUTABLE, program);
  const PROCESS_INFORMATION started = testing::startProgram(program, {L"restore-network"}, folder / "stderr.log", 0);
  ASSERT_NE(started.hProcess, nullptr);
  ASSERT_EQ(::WaitForSingleObject(started.hProcess, 60'000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed query for the exit code cannot pass for success.
  DWORD code = 1;
  ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);
  ::CloseHandle(started.hThread);
  EXPECT_EQ(code, 0u);
  const std::string log = testing::readWholeFile(folder / "restore-network.log");
  const auto firstBreak = log.find('\n');
  ASSERT_NE(firstBreak, std::string::npos) << log;
  // Only the end of the line is compared, since other text stands before the message. The order
  // matters too: the network line comes first and the pipe error second.
  EXPECT_TRUE(log.substr(0, firstBreak).ends_with(" network already clear")) << log;
  // No pipe: the system's "file not found".
  EXPECT_TRUE(log.substr(firstBreak + 1).starts_with("helper pipe unavailable: open \\\\.\\pipe\\xzh-611byrwiw088jyx45175: "))
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// A console the helper shares, started after it exists.
class NexgateInOurConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // AllocConsole fails with ERROR_ACCESS_DENIED when the process already has a console, even one
    // without a window, so that error counts as having one.
    if (::GetConsoleWindow() == nullptr && !::AllocConsole() && ::GetLastError() != ERROR_ACCESS_DENIED) {
      GTEST_SKIP() << "no console can be made here (error " << ::GetLastError() << ")";
    }
    // Created here and not in a member initializer, because a child inherits the console its
    // parent has at that moment. If the setup skips, the pointer stays null, but the test body
    // does not run either.
    helper_ = std::make_unique<NexgateProcess>(folder_.path());
    ASSERT_TRUE(helper_->waitForPipe()) << helper_->log();
  }

  ScratchFolder folder_;
  std::unique_ptr<NexgateProcess> helper_;
};

TEST_F(NexgateInOurConsole, FirstConsoleBreakStopsServingSecondEndsTheProcess) {
  // Ctrl-break is used because Windows cannot limit a ctrl-C event to one process group, so a
  // ctrl-C could reach the test itself.
  NexgateProcess& helper = *helper_;
  // The break goes to the helper's own process group; the test shares its console.
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, helper.pid())) {
    GTEST_SKIP() << "no console to send a break through here (error " << ::GetLastError() << ")";
  }
  bool closed = false;
  // Polls for up to 10 seconds until a new connection fails, which is how the closed listener
  // shows from outside.
  for (auto deadline = std::chrono::steady_clock::now() + 10s; !closed && std::chrono::steady_clock::now() < deadline;) {
    closed = !PipeClient({}, 0ms).connected();
    if (!closed) std::this_thread::sleep_for(20ms);
  }
  // Skips only when the pipe is still open and the log has no trace of the break. If the break was
  // logged but the pipe stays open, the test goes on and fails below.
  if (!closed && helper.log().find("console: ctrl-break") == std::string::npos) {
    GTEST_SKIP() << "the break was not delivered to the helper here";
  }
  EXPECT_TRUE(closed) << "the listener is closed\n" << helper.log();
  EXPECT_EQ(helper.waitForExit(300ms), std::nullopt) << "the process stays after the first stop";
  // A failure is fatal here and no reason to skip, since the first break has already shown that
  // the console works.
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, helper.pid()));
  EXPECT_TRUE(helper.waitForExit(10s).has_value()) << helper.log();
}

}  // namespace
}  // namespace nexgate

namespace nexgate {
namespace {

using namespace std::chrono_literals;

using testing::InstalledService;
using testing::serviceStatus;
using testing::waitForState;

TEST(NexgateService, RunsUnderTheServiceManagerAndStopsOnStop) {
  InstalledService service;
  // An unreachable service manager is a property of the machine and skips the test; a service that
  // cannot be created is a failure.
  if (!service.managerReached()) GTEST_SKIP() << "no service control manager here (error " << ::GetLastError() << ")";
  ASSERT_NE(service.get(), nullptr) << "create the service: error " << service.error();

  ASSERT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << "start: error " << ::GetLastError();
  // StartServiceW returns before the service is up, so the state has to be waited for.
  const auto running = waitForState(service.get(), SERVICE_RUNNING, 30s);
  ASSERT_TRUE(running.has_value()) << "never reported running";
  // Compared for equality and not as a mask, so accepting a further control, such as pause, would
  // fail here.
  EXPECT_EQ(running->dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  EXPECT_EQ(running->dwCheckPoint, 0u);

  ASSERT_TRUE(testing::PipeClient().connected()) << "the service listens";
  EXPECT_EQ(testing::PipeClient().ask("{\"cmd\":\"status\"}\n"), disconnectedStatus);

  SERVICE_STATUS reported{};
  EXPECT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &reported)) << ::GetLastError();
  EXPECT_EQ(serviceStatus(service.get())->dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  ASSERT_TRUE(::ControlService(service.get(), SERVICE_CONTROL_STOP, &reported)) << ::GetLastError();
  const auto stopped = waitForState(service.get(), SERVICE_STOPPED, 30s);
  ASSERT_TRUE(stopped.has_value()) << "never reported stopped";
  EXPECT_EQ(stopped->dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(testing::PipeClient({}, 0ms).connected()) << "the pipe is gone with the service";
}

// Built on the console fixture so that its helper already owns the pipe name when the service
// starts.
TEST_F(NexgateConsole, AServiceThatCannotListenStopsWithItsOwnExitCode) {
  InstalledService service;
  if (!service.managerReached()) GTEST_SKIP() << "no service control manager here (error " << ::GetLastError() << ")";
  ASSERT_NE(service.get(), nullptr) << "create the service: error " << service.error();
  // The console helper of the fixture holds the endpoint.
  ASSERT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << "start: error " << ::GetLastError();
  const auto stopped = waitForState(service.get(), SERVICE_STOPPED, 30s);
  ASSERT_TRUE(stopped.has_value()) << "never reported stopped";
  // This value tells the service manager that the real code is in dwServiceSpecificExitCode. The 1
  // expected there is the same number a second console helper exits with.
  EXPECT_EQ(stopped->dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped->dwServiceSpecificExitCode, 1u);
  EXPECT_EQ(testing::PipeClient().ask("{\"cmd\":\"status\"}\n"), disconnectedStatus) << "the first helper serves on";
}

}  // namespace
}  // namespace nexgate

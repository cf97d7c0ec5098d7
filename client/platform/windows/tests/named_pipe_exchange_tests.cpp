// The client's pipe transport on Windows: the Windows error numbers it
// reports, the answer's cut and limit, chunked requests; against a server of
// the test's own and against the real Nexgate.exe.
#include "client/platform/helper_pipe.h"
#include "client/platform/windows/named_pipe_exchange.h"
#include "common/platform/windows/pipe_server_identity.h"
#include "helper/platform/pipe_client.h"
#include "helper/platform/windows/named_pipe_listener.h"
#include "helper/platform/windows/windows_text.h"
#include "helper/tests/windows/installed_service.h"
#include "helper/tests/windows/pipe_test_client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orbiq::platform {
namespace {

using namespace std::chrono_literals;

std::string scratchPipe(std::string_view purpose) {
  return "\\\\.\\pipe\\orbiq-client-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::string(purpose);
}

std::wstring wide(const std::string& text) { return {text.begin(), text.end()}; }

int pipeErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PipeError& error) {
    return error.code();
  }
  return 0;
}

// One connection of a server of our own: reads the request line, then answers as told.
struct OneShotServer {
  explicit OneShotServer(const std::string& path, std::string answer)
      : listening(nexgate::listenNamedPipe(path)),
        served(std::async(std::launch::async, [this, answer = std::move(answer)] {
          std::unique_ptr<nexgate::PipeConnection> connection = listening.listener->accept();
          std::string request;
          char buffer[65536];
          while (request.find('\n') == std::string::npos) {
            const std::ptrdiff_t count = connection->read(buffer, sizeof buffer);
            if (count <= 0) break;
            request.append(buffer, static_cast<std::size_t>(count));
          }
          connection->writeAll(answer);
          return request;
        })) {}

  nexgate::ListenResult listening;
  std::future<std::string> served;
};

TEST(NamedPipeExchange, NoHelperIsPipeTwo) {
  EXPECT_EQ(pipeErrorOf([] { exchangeOverNamedPipe(wide(scratchPipe("nobody")), "{}\n"); }),
            pipe_error::fileNotFound);
}

TEST(NamedPipeExchange, OnlyTheTextBeforeTheFirstLineFeedIsTheAnswer) {
  const std::string path = scratchPipe("cut");
  OneShotServer server(path, "{\"ok\":true}\n{\"more\":1}\n");
  ASSERT_TRUE(server.listening.listener) << server.listening.error;
  EXPECT_EQ(exchangeOverNamedPipe(wide(path), "{\"cmd\":\"status\",\"args\":{}}\n"), "{\"ok\":true}");
  EXPECT_EQ(server.served.get(), "{\"cmd\":\"status\",\"args\":{}}\n");
}

TEST(NamedPipeExchange, AnAnswerEndedByClosingStillCounts) {
  const std::string path = scratchPipe("closed");
  OneShotServer server(path, "{\"ok\":true}");
  ASSERT_TRUE(server.listening.listener) << server.listening.error;
  EXPECT_EQ(exchangeOverNamedPipe(wide(path), "{}\n"), "{\"ok\":true}");
}

TEST(NamedPipeExchange, AnAnswerTooLongWithoutALineFeedIsMinusTwo) {
  const std::string path = scratchPipe("long");
  OneShotServer server(path, std::string(8 * 1024 * 1024 + 65536 * 2, 'x'));
  ASSERT_TRUE(server.listening.listener) << server.listening.error;
  EXPECT_EQ(pipeErrorOf([&] { exchangeOverNamedPipe(wide(path), "{}\n"); }), pipe_error::answerTooLarge);
}

TEST(NamedPipeExchange, BusyThroughEveryAttemptIsPipeTwoThirtyOne) {
  // One instance, taken by another client and never given back.
  const std::string path = scratchPipe("busy");
  const HANDLE only = ::CreateNamedPipeW(wide(path).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                         nullptr);
  ASSERT_NE(only, INVALID_HANDLE_VALUE);
  nexgate::testing::PipeClient holder(path);
  ASSERT_TRUE(holder.connected()) << holder.openError();
  NamedPipeExchangeLimits quick;
  quick.busyWait = 50ms;
  EXPECT_EQ(pipeErrorOf([&] { exchangeOverNamedPipe(wide(path), "{}\n", quick); }), pipe_error::pipeBusy);
  ::CloseHandle(only);
}

class AgainstNexgate : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(helper_.waitForPipe()) << helper_.log(); }

  const std::wstring path_ = L"\\\\.\\pipe\\xzh-611byrwiw088jyx45175";
  nexgate::testing::ScratchFolder folder_;
  nexgate::testing::NexgateProcess helper_{folder_.path()};
};

TEST_F(AgainstNexgate, AStatusCallIsAnswered) {
  EXPECT_EQ(exchangeOverNamedPipe(path_, "{\"cmd\":\"status\",\"args\":{}}\n"),
            R"({"ok":true,"result":{"kill_switch":false,"state":"disconnected","supported":true}})");
}

TEST_F(AgainstNexgate, ARequestOfManyChunksArrivesAsOneLine) {
  // A start far larger than one write, refused for its rule set only once all of it arrived.
  const std::string request = R"({"cmd":"start","args":{"config":")" + std::string(300 * 1024, 'x') +
                              R"(","rule_sets":[{"tag":"ads"}]}})" "\n";
  EXPECT_EQ(exchangeOverNamedPipe(path_, request), R"({"ok":false,"error":"config_rejected","detail":"rule set tag"})");
}

// Our own token without its Administrators group: what an ordinary logged-on
// user's process has.
HANDLE tokenWithoutAdministrators() {
  HANDLE own = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own)) {
    return nullptr;
  }
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  ::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             &administrators);
  SID_AND_ATTRIBUTES disabled{administrators, 0};
  HANDLE restricted = nullptr;
  if (!::CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted)) restricted = nullptr;
  ::FreeSid(administrators);
  ::CloseHandle(own);
  return restricted;
}

TEST(NamedPipeServerTrust, AnAdministratorsServerIsTrusted) {
  // Everything under Wine runs as an elevated administrator; on Windows the
  // test runner is one when it may create the helper's service.
  const std::string path = scratchPipe("trusted");
  OneShotServer server(path, "{\"ok\":true}\n");
  ASSERT_TRUE(server.listening.listener) << server.listening.error;
  nexgate::testing::PipeClient client(path);
  ASSERT_TRUE(client.connected()) << client.openError();
  const std::optional<PipeServerFacts> facts = pipeServerFacts(client.handle());
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->userSid.rfind("S-1-5-", 0), 0u) << facts->userSid;
  if (!facts->elevated || !facts->administratorsEnabled) GTEST_SKIP() << "the test does not run as an administrator";
  EXPECT_TRUE(pipeServedByTrustedProcess(client.handle()));
  client.send("{}\n");
}

TEST(NamedPipeServerTrust, AHelperWithoutAdministratorsIsRefused) {
  const HANDLE restricted = tokenWithoutAdministrators();
  ASSERT_NE(restricted, nullptr) << ::GetLastError();
  nexgate::testing::ScratchFolder folder;
  nexgate::testing::NexgateProcess squatter(folder.path(), {}, restricted);
  ::CloseHandle(restricted);
  ASSERT_TRUE(squatter.waitForPipe()) << squatter.log();

  {
    nexgate::testing::PipeClient probe(nexgate::testing::helperPipePath());
    ASSERT_TRUE(probe.connected()) << probe.openError();
    const std::optional<PipeServerFacts> facts = pipeServerFacts(probe.handle());
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->servedByTheService);
    if (facts->administratorsEnabled) GTEST_SKIP() << "this system started the process with its Administrators group";
    EXPECT_FALSE(pipeServerTrusted(*facts));
  }

  const std::wstring path = L"\\\\.\\pipe\\xzh-611byrwiw088jyx45175";
  EXPECT_EQ(pipeErrorOf([&] { exchangeOverNamedPipe(path, "{\"cmd\":\"status\",\"args\":{}}\n"); }),
            pipe_error::accessDenied);
  // The helper's own command-line client refuses it the same way.
  const nexgate::PipeConnectResult helperClient = nexgate::connectPipe("xzh-611byrwiw088jyx45175", 3s);
  EXPECT_FALSE(helperClient.connection);
  EXPECT_EQ(helperClient.error,
            "open \\\\.\\pipe\\xzh-611byrwiw088jyx45175: " + nexgate::windowsErrorText(ERROR_ACCESS_DENIED));
}

// A standard user may not read the service's token on Windows; the service
// manager's word on its process is what lets such a client in.
TEST(NamedPipeServerTrust, TheServiceIsKnownByItsProcessAndAnswered) {
  nexgate::testing::InstalledService service;
  if (!service.managerReached()) GTEST_SKIP() << "no service control manager here (error " << ::GetLastError() << ")";
  ASSERT_NE(service.get(), nullptr) << "create the service: error " << service.error();
  ASSERT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << "start: error " << ::GetLastError();
  const auto running = nexgate::testing::waitForState(service.get(), SERVICE_RUNNING, 30s);
  ASSERT_TRUE(running.has_value()) << "never reported running";
  ASSERT_NE(running->dwProcessId, 0u);

  {
    nexgate::testing::PipeClient probe(nexgate::testing::helperPipePath());
    ASSERT_TRUE(probe.connected()) << probe.openError();
    ULONG server = 0;
    ASSERT_TRUE(::GetNamedPipeServerProcessId(probe.handle(), &server)) << ::GetLastError();
    EXPECT_EQ(server, running->dwProcessId);
    const std::optional<PipeServerFacts> facts = pipeServerFacts(probe.handle());
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->servedByTheService);
  }
  {
    // Another process's pipe, while the service runs, is not taken for it.
    const std::string path = scratchPipe("beside-the-service");
    OneShotServer other(path, "{\"ok\":true}\n");
    ASSERT_TRUE(other.listening.listener) << other.listening.error;
    nexgate::testing::PipeClient client(path);
    ASSERT_TRUE(client.connected()) << client.openError();
    const std::optional<PipeServerFacts> facts = pipeServerFacts(client.handle());
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->servedByTheService);
    client.send("{}\n");
  }

  const std::string status = "{\"cmd\":\"status\",\"args\":{}}\n";
  const char* disconnected = R"({"ok":true,"result":{"kill_switch":false,"state":"disconnected","supported":true}})";
  EXPECT_EQ(exchangeOverNamedPipe(L"\\\\.\\pipe\\xzh-611byrwiw088jyx45175", status), disconnected);
  // The helper's own command-line client is let in the same way.
  const nexgate::PipeConnectResult helperClient = nexgate::connectPipe("xzh-611byrwiw088jyx45175", 3s);
  ASSERT_TRUE(helperClient.connection) << helperClient.error;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  ASSERT_EQ(helperClient.connection->writeAll(status, deadline), "");
  std::string line;
  ASSERT_EQ(helperClient.connection->readLine(line, deadline), "");
  EXPECT_EQ(line, disconnected);
}

}  // namespace
}  // namespace orbiq::platform

// The Windows pipe transport of the helper against real named pipes: its
// access rule, the first-instance rule, the endpoint claim, the caller's
// identity, the write time limit and the helper's own client.
#include "helper/platform/pipe_client.h"
#include "helper/platform/process_paths.h"
#include "helper/platform/windows/caller_identity.h"
#include "helper/platform/windows/named_pipe_listener.h"
#include "helper/tests/windows/pipe_test_client.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using testing::PipeClient;

// A pipe name of this test alone.
std::string scratchPipe(std::string_view purpose) {
  // The process id keeps runs at the same time apart and the purpose keeps the tests of one run
  // apart. Calling it again with the same purpose gives the same name, which is how the client
  // side of a test finds its listener: process 4321 and "flush" give
  // \\.\pipe\nexgate-test-4321-flush both times.
  return "\\\\.\\pipe\\nexgate-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::string(purpose);
}

// Asks the process token directly, so the tests have a value to compare with that does not come
// from the listener's own identity code.
std::string ownUserSid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  // A SID varies in length, so the first query passes no buffer and only reports the size needed;
  // the second one fills the buffer.
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed);
  ::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed);
  ::CloseHandle(token);
  // Only the outer structure is copied here. Its Sid pointer still leads into the buffer, which
  // therefore has to live until the conversion to text is done.
  TOKEN_USER user{};
  std::memcpy(&user, buffer.data(), sizeof user);
  char* text = nullptr;
  ::ConvertSidToStringSidA(user.User.Sid, &text);
  // Copied before LocalFree, because the text belongs to the system's allocation.
  std::string sid = text;
  ::LocalFree(text);
  return sid;
}

TEST(NamedPipeListener, ServesAClientAndNamesItsUserAndProcess) {
  ListenResult listening = listenNamedPipe(scratchPipe("identity"));
  ASSERT_TRUE(listening.listener) << listening.error;
  // accept() blocks until a client arrives, so it runs on a second thread while this one opens the
  // pipe; get() then hands over the connection.
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  PipeClient client(scratchPipe("identity"));
  ASSERT_TRUE(client.connected()) << client.openError();
  std::unique_ptr<PipeConnection> connection = accepted.get();
  ASSERT_TRUE(connection);

  const std::optional<PeerCredentials> peer = connection->peer();
  ASSERT_TRUE(peer.has_value());
  // Client and listener live in the same process here, so the peer's process id has to be our own.
  EXPECT_EQ(static_cast<DWORD>(peer->pid), ::GetCurrentProcessId());
  // The uid is a number that stands for a SID. The mapping is checked in both directions: from the
  // number back to the SID, and from the SID to the same number again.
  EXPECT_EQ(sidOfUserNumber(peer->uid), ownUserSid());
  EXPECT_EQ(userNumberOfSid(ownUserSid()), peer->uid) << "the same user keeps its number";
  EXPECT_EQ(userNumberOfSid("S-1-5-18"), 0u) << "the local system account counts as root does";

  ASSERT_TRUE(client.send("ping\n"));
  char buffer[16];
  // Four letters and the newline: read() hands over raw bytes, whereas the client's receiveLine()
  // strips the line end.
  EXPECT_EQ(connection->read(buffer, sizeof buffer), 5);
  EXPECT_TRUE(connection->writeAll("pong\n"));
  EXPECT_EQ(client.receiveLine(), "pong");
  connection.reset();
  EXPECT_EQ(client.receiveLine(1s), std::nullopt) << "closing the connection ends the client's stream";
}

TEST(NamedPipeListener, AnswersWrittenJustBeforeClosingStillArrive) {
  ListenResult listening = listenNamedPipe(scratchPipe("flush"));
  ASSERT_TRUE(listening.listener) << listening.error;
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  PipeClient client(scratchPipe("flush"));
  std::unique_ptr<PipeConnection> connection = accepted.get();
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->writeAll("last words\n"));
  // The connection goes before the client has read anything. Windows drops unread bytes when a
  // server disconnects a pipe instance, so the answer arrives only if closing lets the client
  // drain it first.
  connection.reset();
  EXPECT_EQ(client.receiveLine(), "last words");
}

TEST(NamedPipeListener, EndOfStreamWhenTheClientLeaves) {
  ListenResult listening = listenNamedPipe(scratchPipe("leave"));
  ASSERT_TRUE(listening.listener) << listening.error;
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  // Held by pointer so that the client can leave in the middle of the test while the server's end
  // stays open.
  auto client = std::make_unique<PipeClient>(scratchPipe("leave"));
  std::unique_ptr<PipeConnection> connection = accepted.get();
  ASSERT_TRUE(connection);
  client.reset();
  char buffer[16];
  // Zero is the end of the stream, as distinct from a failed read.
  EXPECT_EQ(connection->read(buffer, sizeof buffer), 0);
}

TEST(NamedPipeListener, ManyClientsAtOnceEachGetAnInstance) {
  ListenResult listening = listenNamedPipe(scratchPipe("many"));
  ASSERT_TRUE(listening.listener) << listening.error;
  std::vector<std::unique_ptr<PipeClient>> clients;
  std::vector<std::unique_ptr<PipeConnection>> connections;
  // Earlier clients and connections stay open in the vectors, so each round needs a further pipe
  // instance. Running one accept per round also ties clients[index] to connections[index].
  for (int index = 0; index < 6; ++index) {
    auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
    clients.push_back(std::make_unique<PipeClient>(scratchPipe("many")));
    ASSERT_TRUE(clients.back()->connected()) << index << ": " << clients.back()->openError();
    connections.push_back(accepted.get());
    ASSERT_TRUE(connections.back()) << index;
  }
  // Each connection sends its own index, so a mix-up between instances would show as a wrong
  // number.
  for (std::size_t index = 0; index < connections.size(); ++index) {
    EXPECT_TRUE(connections[index]->writeAll(std::to_string(index) + "\n"));
    EXPECT_EQ(clients[index]->receiveLine(), std::to_string(index));
  }
}

TEST(NamedPipeListener, CloseWakesABlockedAccept) {
  ListenResult listening = listenNamedPipe(scratchPipe("close"));
  ASSERT_TRUE(listening.listener) << listening.error;
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  // Gives the other thread time to block in accept(). Should close() still come first, the result
  // is the same, since accept() on a closed listener has to return null as well.
  std::this_thread::sleep_for(100ms);
  listening.listener->close();
  ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(accepted.get(), nullptr);
  EXPECT_EQ(listening.listener->accept(), nullptr) << "closed for good";
  // With a wait of 0ms the client does not linger for a pipe that might still appear.
  EXPECT_FALSE(PipeClient(scratchPipe("close"), 0ms).connected()) << "nothing listens any more";
}

TEST(NamedPipeListener, APipeSomeoneElseCreatedFirstIsNeverServed) {
  const std::string name = scratchPipe("squatted");
  const std::wstring wide(name.begin(), name.end());
  // Created with unlimited instances and without the first-instance flag, so a listener that
  // merely added another instance to this name would succeed. Only one that insists on being first
  // is turned away.
  const HANDLE squatter = ::CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES,
                                             4096, 4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  const ListenResult listening = listenNamedPipe(name);
  // Skips only if a listener did come up under Wine; on Windows the same outcome goes on to fail
  // the expectation below.
  if (listening.listener && testing::runningUnderWine()) {
    ::CloseHandle(squatter);
    GTEST_SKIP() << "Wine does not keep the first-instance rule of named pipes; only Windows can show it";
  }
  EXPECT_FALSE(listening.listener);
  EXPECT_NE(listening.error.find("exists already"), std::string::npos) << listening.error;
  ::CloseHandle(squatter);
  EXPECT_TRUE(listenNamedPipe(name).listener) << "once it is gone the name is free";
}

TEST(NamedPipeListener, TheAccessRuleIsThePipes) {
  ListenResult listening = listenNamedPipe(scratchPipe("security"));
  ASSERT_TRUE(listening.listener) << listening.error;
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  const std::string name = scratchPipe("security");
  const std::wstring wide(name.begin(), name.end());
  // READ_CONTROL is asked for besides reading and writing because GetSecurityInfo needs it on the
  // handle to read the access list.
  const HANDLE client = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << ::GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The access list returned points into the descriptor, so the descriptor is freed only after the
  // loop has looked at each entry.
  const DWORD read = ::GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                       nullptr, &descriptor);
  ::CloseHandle(client);
  if (read != ERROR_SUCCESS || dacl == nullptr) GTEST_SKIP() << "the pipe's security cannot be read here: " << read;
  // Generic rights are stored as the file rights they stand for.
  struct Grant {
    const char* sid;
    ACCESS_MASK mask;
  };
  // Local system, the administrators group and interactively logged-on users, in the order the
  // pipe lists them. The loop compares by position, so a reordered rule fails here even if it
  // grants the same rights.
  const Grant expected[] = {{"S-1-5-18", FILE_ALL_ACCESS},
                            {"S-1-5-32-544", FILE_ALL_ACCESS},
                            {"S-1-5-4", FILE_GENERIC_READ | FILE_GENERIC_WRITE}};
  ASSERT_EQ(dacl->AceCount, 3u);
  for (WORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, index, &entry));
    // The entry lies inside the access list and is not freed by itself. SidStart is the first word
    // of the SID stored in place, so its address serves as the SID pointer.
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    char* sid = nullptr;
    ::ConvertSidToStringSidA(const_cast<DWORD*>(&ace->SidStart), &sid);
    EXPECT_STREQ(sid, expected[index].sid);
    // Accepts the unmapped form too: entries 0 and 1 may still read GENERIC_ALL, and entry 2
    // generic read and write.
    const bool generic = ace->Mask == (index < 2 ? GENERIC_ALL : (GENERIC_READ | GENERIC_WRITE));
    EXPECT_TRUE(ace->Mask == expected[index].mask || generic) << sid << " 0x" << std::hex << ace->Mask;
    ::LocalFree(sid);
  }
  ::LocalFree(descriptor);
  // The accepting thread uses the listener by reference, so it is made to finish before the
  // listener goes out of scope.
  listening.listener->close();
  accepted.wait();
}

TEST(NamedPipeConnection, AClientThatNeverReadsIsGivenUpOnInTime) {
  // The 300ms is the time limit for writes on the connections this listener hands out.
  ListenResult listening = listenNamedPipe(scratchPipe("stuck"), 300ms);
  ASSERT_TRUE(listening.listener) << listening.error;
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  PipeClient client(scratchPipe("stuck"));
  std::unique_ptr<PipeConnection> connection = accepted.get();
  ASSERT_TRUE(connection);
  const auto started = std::chrono::steady_clock::now();
  // 4 << 20 is 4,194,304 bytes, meant to be far more than the pipe takes in while nobody reads, so
  // the write has to wait and run into its limit.
  EXPECT_FALSE(connection->writeAll(std::string(4 << 20, 'x')));
  // A loose bound: it tells a limited write from an endless one and does not measure the 300ms.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(EndpointClaim, OneHolderAtATime) {
  const std::string name = "nexgate-test-claim-" + std::to_string(::GetCurrentProcessId());
  ClaimResult first = claimEndpoint(name);
  ASSERT_TRUE(first.claim) << first.error;
  // Both claims come from this one process, so the rule must hold between two callers inside a
  // process as well.
  const ClaimResult second = claimEndpoint(name);
  EXPECT_FALSE(second.claim);
  EXPECT_NE(second.error.find("another helper is already running"), std::string::npos) << second.error;
  first.claim.reset();
  EXPECT_TRUE(claimEndpoint(name).claim) << "given up with its holder";
}

TEST(HelperPipeClient, AMissingPipeFailsAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  // The client may wait 3s but the test allows less than 2s, so passing means that a missing pipe
  // is not waited for.
  const PipeConnectResult result = connectPipe("nexgate-test-nobody-listens", 3s);
  EXPECT_FALSE(result.connection);
  // The caller gives the short name and the error starts with the full pipe path; rfind with
  // position 0 tests for a prefix.
  EXPECT_EQ(result.error.rfind("open \\\\.\\pipe\\nexgate-test-nobody-listens: ", 0), 0u) << result.error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HelperPipeClient, ExchangesALineAndKeepsItsDeadline) {
  // Uses the helper's real pipe name, not a scratch one, so a helper already running on the
  // machine makes this test skip. The listener takes the full location, the client the short name.
  ListenResult listening = listenNamedPipe(pipeLocation(pipeName));
  if (!listening.listener) GTEST_SKIP() << "the helper's pipe is taken: " << listening.error;
  auto accepted = std::async(std::launch::async, [&] { return listening.listener->accept(); });
  PipeConnectResult connected = connectPipe(pipeName, 3s);
  ASSERT_TRUE(connected.connection) << connected.error;
  std::unique_ptr<PipeConnection> server = accepted.get();
  ASSERT_TRUE(server);

  // A point in time rather than a duration: the calls that are given it share the same five
  // seconds.
  const auto soon = std::chrono::steady_clock::now() + 5s;
  EXPECT_EQ(connected.connection->writeAll("{\"cmd\":\"status\"}\n", soon), "");
  char buffer[64];
  // The JSON text has 16 characters and the newline makes 17.
  EXPECT_EQ(server->read(buffer, sizeof buffer), 17);
  // One whole line and the start of another. The first readLine() must stop at the newline and
  // leave "sec" for later.
  ASSERT_TRUE(server->writeAll("first\nsec"));
  std::string line;
  EXPECT_EQ(connected.connection->readLine(line, soon), "");
  EXPECT_EQ(line, "first");

  const auto started = std::chrono::steady_clock::now();
  // "sec" alone is no line, so the call waits for the rest until its own deadline passes.
  const std::string error = connected.connection->readLine(line, started + 300ms);
  EXPECT_NE(error.find("i/o timeout"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  server.reset();
  EXPECT_NE(connected.connection->readLine(line, soon).find("unexpected end of stream"), std::string::npos)
      << "a line cut off by the end is an error";
}

TEST(ProcessPaths, TheExecutableIsThisProgram) {
  const std::optional<std::string> path = executablePath();
  ASSERT_TRUE(path.has_value());
  // Tied to the file name of the built test program; renaming that target means changing this
  // text.
  EXPECT_TRUE(path->ends_with("helper_windows_platform_tests.exe")) << *path;
}

}  // namespace
}  // namespace nexgate

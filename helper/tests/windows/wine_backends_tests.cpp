// The Windows backends against the real Windows interfaces, as far as the
// system running them provides them (under Wine: processes, jobs, pipes,
// files, CNG, the IP helper and Winsock; WFP only as stubs).

#include "common/platform/file_replace.h"
#include "common/random.h"
#include "common/sha256.h"
#include "helper/firewall/filter_policy.h"
#include "helper/platform/child_process.h"
#include "helper/platform/name_resolution.h"
#include "helper/platform/network_facts.h"
#include "helper/platform/packet_filter.h"
#include "helper/platform/private_files.h"
#include "helper/platform/program_file.h"
#include "helper/platform/run_folder.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

using namespace std::chrono_literals;

// What this program does when started as a child by the tests below.
constexpr const char* childRoleVariable = "ORBIQ_WINE_CHILD";

std::string ownPath() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, length)).string();
}

std::string childRole() {
  const char* role = std::getenv(childRoleVariable);
  return role != nullptr ? role : "";
}

// Child roles, played before any test runs: "report" writes its working
// folder to standard error, signals the parent's event through the handle
// value it was told (which only works if that handle was inherited) and
// exits 3; "linger" sleeps until killed. Nothing otherwise.
bool playChildRole() {
  const std::string role = childRole();
  if (role == "report") {
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    std::cerr << "folder=" << std::filesystem::path(folder).string() << "\n";
    if (const char* leaked = std::getenv("ORBIQ_WINE_LEAK")) ::SetEvent(LongToHandle(std::atol(leaked)));
    std::cerr.flush();
    std::_Exit(3);
  }
  if (role == "linger") {
    std::this_thread::sleep_for(120s);
    std::_Exit(0);
  }
  return false;
}
[[maybe_unused]] const bool childRolePlayed = playChildRole();

class TemporaryFolder {
 public:
  TemporaryFolder()
      : path_(std::filesystem::temp_directory_path() / ("orbiq-wine-" + orbiq::secureRandomHex(6))) {
    std::filesystem::create_directories(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string collected(ChildProcess& child) {
  std::string output;
  child.collectErrorOutput([&](std::string_view bytes) { output.append(bytes); });
  return output;
}

TEST(WineChildProcess, ErrorOutputWorkingFolderAndOnlyTheThreeHandles) {
  TemporaryFolder folder;
  // An inheritable handle of the parent that the child must not get.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE event = ::CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ::SetEnvironmentVariableA(childRoleVariable, "report");
  ::SetEnvironmentVariableA("ORBIQ_WINE_LEAK", std::to_string(HandleToLong(event)).c_str());
  ChildStart started = startChildProcess(ChildLaunch{ownPath(), {"--gtest_filter=None"}, folder.path().string(), {}});
  ::SetEnvironmentVariableA(childRoleVariable, nullptr);
  ::SetEnvironmentVariableA("ORBIQ_WINE_LEAK", nullptr);
  ASSERT_TRUE(started.process) << started.error;
  ChildProcess& child = *started.process;
  EXPECT_GT(child.id(), 0);
  const std::string output = collected(child);
  child.waitExit();
  child.release();
  EXPECT_NE(output.find("folder=" + folder.path().string()), std::string::npos) << output;
  // Whatever the child's own handle of that value is, only the inherited one is the parent's event.
  EXPECT_EQ(::WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the parent's handle reached the child";
  ::CloseHandle(event);
}

// This program as a child that stays until it is ended, running by the time this returns.
ChildStart startLingering(const TemporaryFolder& folder) {
  ::SetEnvironmentVariableA(childRoleVariable, "linger");
  ChildStart started = startChildProcess(ChildLaunch{ownPath(), {"--gtest_filter=None"}, folder.path().string(), {}});
  ::SetEnvironmentVariableA(childRoleVariable, nullptr);
  std::this_thread::sleep_for(300ms);
  return started;
}

TEST(WineChildProcess, KillEndsTheChildAndItsErrorOutput) {
  TemporaryFolder folder;
  ChildStart started = startLingering(folder);
  ASSERT_TRUE(started.process) << started.error;
  ChildProcess& child = *started.process;
  const auto begin = std::chrono::steady_clock::now();
  child.kill();
  collected(child);
  child.waitExit();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  child.release();
  child.kill();  // nothing after release
}

// The polite stop joins the child's hidden console; a helper that has a
// console of its own (console mode) cannot, and the caller kills instead.
TEST(WineChildProcess, TheConsoleBreakEndsTheChildWhereItCanBeSent) {
  TemporaryFolder folder;
  ChildStart started = startLingering(folder);
  ASSERT_TRUE(started.process) << started.error;
  ChildProcess& child = *started.process;
  // As in service mode: without a console of its own.
  ::FreeConsole();
  const bool sent = child.interrupt();
  std::cout << "console break " << (sent ? "sent" : "not sent (the caller kills)") << "\n";
  if (!sent) child.kill();
  // A break that was sent ends the child by itself; the watchdog only keeps a
  // failure from hanging the run.
  std::atomic<bool> watchdogFired = false;
  std::atomic<bool> ended = false;
  std::thread watchdog([&] {
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(100ms);
    if (!ended) {
      watchdogFired = true;
      child.kill();
    }
  });
  collected(child);
  child.waitExit();
  ended = true;
  watchdog.join();
  EXPECT_FALSE(watchdogFired) << "the child outlived the break";
  child.release();
}

TEST(WineChildProcess, AMissingProgramIsReportedWithTheSystemsReason) {
  TemporaryFolder folder;
  const std::string missing = (folder.path() / "engine.exe").string();
  const ChildStart started = startChildProcess(ChildLaunch{missing, {"run"}, folder.path().string(), {}});
  EXPECT_FALSE(started.process);
  EXPECT_EQ(started.error.rfind("start engine " + missing + ": ", 0), 0u) << started.error;
}

TEST(WinePrivateFiles, FolderFilesAndTheirReplacement) {
  TemporaryFolder root;
  const PrivateFolder created = createPrivateFolder(root.path().string(), "tun-", {});
  ASSERT_TRUE(created.error.empty()) << created.error;
  EXPECT_TRUE(std::filesystem::is_directory(created.path));
  EXPECT_EQ(std::filesystem::path(created.path).filename().string().rfind("tun-", 0), 0u);
  const PrivateFolder second = createPrivateFolder(root.path().string(), "tun-", {});
  EXPECT_NE(second.path, created.path);

  const std::string file = (std::filesystem::path(created.path) / "config.json").string();
  EXPECT_EQ(writePrivateFile(file, "{\"a\":1}", {}), "");
  EXPECT_EQ(writePrivateFile(file, "{}", {}), "");  // a second start's file replaces the first
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "{}");
  }

  // Only the working folders go with a dead helper's leftovers.
  std::filesystem::create_directory(root.path() / "other");
  const std::vector<std::string> removed = removeWorkingFolders(root.path().string());
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(created.path));
  EXPECT_TRUE(std::filesystem::exists(root.path() / "other"));
}

TEST(WineFileReplace, ReplacesWholeAndLeavesNothingBeside) {
  TemporaryFolder folder;
  const std::filesystem::path file = folder.path() / "last-error.txt";
  ASSERT_TRUE(orbiq::replaceFileAtomically(file, "first", 0644));
  ASSERT_TRUE(orbiq::replaceFileAtomically(file, "second, longer", 0644));
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "second, longer");
  in.close();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
  errno = 0;
  EXPECT_FALSE(orbiq::replaceFileAtomically(folder.path() / "missing" / "x.txt", "x", 0644));
  EXPECT_EQ(errno, ENOENT);
}

// CNG against the published digests, in pieces and whole.
TEST(WineSha256, KnownDigests) {
  EXPECT_EQ(orbiq::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  orbiq::Sha256 pieces;
  pieces.update("a");
  pieces.update(std::string_view("bc"));
  EXPECT_EQ(pieces.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(orbiq::secureRandomHex(16).size(), 32u);
  EXPECT_NE(orbiq::secureRandomHex(16), orbiq::secureRandomHex(16));
}

TEST(WineRunFolder, PreparedInTheTemporaryFolder) {
  const std::string folder = engineRunFolder();
  EXPECT_EQ(std::filesystem::path(folder).filename(), "nexgate");
  EXPECT_FALSE(prepareRunFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(prepareRunFolder(folder)) << "an existing folder is taken again";
}

TEST(WineProgramFile, FilesCountFoldersDoNot) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder.path() / "engine.exe");
  std::ofstream(folder.path() / "sing-box.exe") << "MZ";
  EXPECT_EQ(checkProgramFile((folder.path() / "engine.exe").string()).state, ProgramFileCheck::State::absent);
  EXPECT_EQ(checkProgramFile((folder.path() / "sing-box.exe").string()).state, ProgramFileCheck::State::usable);
  EXPECT_EQ(checkProgramFile((folder.path() / "none.exe").string()).state, ProgramFileCheck::State::absent);
  EXPECT_EQ(engineProgramNames(), (std::vector<std::string>{"engine.exe", "sing-box.exe"}));
}

// Every adapter the system lists is found by its name with its own index.
TEST(WineNetworkFacts, InterfacesByNameAndTheirCounters) {
  EXPECT_FALSE(interfaceIndex(""));
  EXPECT_FALSE(interfaceIndex("nx-no-such-interface"));
  const InterfaceCounters none = interfaceCounters("nx-no-such-interface");
  EXPECT_EQ(none.bytesSent, 0u);
  EXPECT_EQ(none.bytesReceived, 0u);

  ULONG size = 16384;
  std::vector<unsigned char> buffer(size);
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  ASSERT_EQ(::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size), static_cast<ULONG>(ERROR_SUCCESS));
  int checked = 0;
  for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    const std::string name = std::filesystem::path(adapter->FriendlyName).string();
    const auto index = interfaceIndex(name);
    ASSERT_TRUE(index) << name;
    EXPECT_EQ(*index, adapter->IfIndex != 0 ? adapter->IfIndex : adapter->Ipv6IfIndex) << name;
    interfaceCounters(name);  // read without failing
    ++checked;
  }
  std::cout << "adapters checked: " << checked << "\n";
  // Without notices callers poll; with them a wait keeps to its limit.
  if (const auto events = LinkEvents::open()) {
    const auto begin = std::chrono::steady_clock::now();
    events->wait(50ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  }
  flushDnsCache();  // best effort, must not fail or hang
}

TEST(WineNameResolution, LookupAndConnectWithTheirFailures) {
  const ResolveOutcome local = resolveHost("localhost");
  ASSERT_TRUE(local.error.empty()) << local.error;
  EXPECT_FALSE(local.addresses.empty());

  WSADATA data{};
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  EXPECT_EQ(connectTcpOnce("127.0.0.1", port, deadline, LookupOwner::unnamedCaller()), "");
  ::closesocket(listener);
  const std::string refused = connectTcpOnce("127.0.0.1", port, deadline, LookupOwner::unnamedCaller());
  EXPECT_EQ(refused.rfind("dial tcp 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << refused;
  ::WSACleanup();
}

// WFP needs the base filtering engine of a real Windows; where it answers, the
// whole set arms and reads back, else the failure names its step.
TEST(WineWfp, ArmsTheSetOrSaysWhichStepFailed) {
  auto backend = newFirewallBackend();
  const auto rules = filterSet({*orbiq::IpAddress::parse("203.0.113.7")}, true,
                               EngineProgram{false, 0, 0, ownPath()});
  const RuleIds opened = backend->openSet(rules);
  if (opened.failure) {
    const CodedError& error = opened.failure->toWire();
    EXPECT_EQ(error.code, error_code::tunFailed);
    EXPECT_EQ(error.detail.rfind("wfp ", 0), 0u) << error.detail;
    std::cout << "WFP here: " << error.detail << "\n";
  } else {
    EXPECT_EQ(opened.ids.size(), rules.size());
    const RuleIds tunnel = backend->addRules(interfaceRules(1));
    EXPECT_FALSE(tunnel.failure);
    std::cout << "WFP here: armed and read back\n";
  }
  backend->closeSet();
  backend->closeSet();  // harmless twice
  EXPECT_TRUE(removeLeftoverFilters().empty());
}

}  // namespace
}  // namespace nexgate

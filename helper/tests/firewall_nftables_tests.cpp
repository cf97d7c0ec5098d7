// Runs the real nftables kill switch inside a private network namespace, so the
// host's firewall is never touched.

#include "helper/engine/engine_identity.h"
#include "helper/firewall/firewall_handle.h"
#include "helper/firewall/nftables_backend.h"

#include "common/endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nexgate {
namespace {

using orbiq::IpAddress;

// Tells the parent to skip the test, so it must differ from 0 and 1, the child's results for
// success and failure.
constexpr int skipStatus = 77;

// Every failed check of the child, sent to the parent through a pipe.
std::string failures;

// Used in place of gtest's macros because a failure recorded in the forked child would not reach
// the parent's results. It does not stop the run, so later checks still execute.
void check(bool condition, const std::string& what) {
  if (!condition) failures += what + "\n";
}

// The exit status is not looked at. Since error text is captured with the output, comparing the
// result with an expected text also catches a failed nft command.
std::string shell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

sockaddr_storage socketAddress(const std::string& address, std::uint16_t port, socklen_t& length) {
  // The parse result is dereferenced unchecked, so the address must be a valid literal.
  const auto target = orbiq::IpAddress::parse(address)->socketAddress(port);
  length = target.length;
  return target.storage;
}

// A listening socket on an ephemeral port; the kernel completes handshakes itself.
std::uint16_t listenOn(const std::string& address) {
  socklen_t length = 0;
  auto storage = socketAddress(address, 0, length);
  // On success the socket is deliberately left open, because it has to go on listening until the
  // child process ends. Port 0 is returned if any step fails.
  const int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 16) != 0) return 0;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return storage.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

// 0 when the connect succeeds, its errno otherwise; ETIMEDOUT only if nothing answers in 3 s.
int connectTo(const std::string& address, std::uint16_t port) {
  socklen_t length = 0;
  auto storage = socketAddress(address, port, length);
  // Non-blocking, so that the poll below limits the wait rather than the kernel's own, much longer
  // connect timeout.
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int result = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    result = errno;
    // The connect is still under way. Once the socket turns writable, SO_ERROR replaces
    // EINPROGRESS with the outcome, 0 for success. Other errors from connect are final and are
    // kept as they are.
    if (result == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      if (::poll(&waiting, 1, 3000) == 1) {
        socklen_t size = sizeof result;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
      } else {
        result = ETIMEDOUT;
      }
    }
  }
  ::close(fd);
  return result;
}

// The same from a process running with the engine's group.
int connectAsEngine(const std::string& address, std::uint16_t port) {
  // The group is changed in a child so that the checks that follow keep their own. The result
  // travels back as the exit status, which has eight bits: ETIMEDOUT, 110 on common Linux
  // platforms, fits. 250 and 251 mark a failed group change and an abnormal end.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(engineGroupId) != 0) ::_exit(250);
    ::_exit(connectTo(address, port));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 251;
}

// Separates a rule that rejects from one that drops: a rejected connect fails at once with some
// error, while a dropped one runs into the timeout.
bool refused(int result) { return result != 0 && result != ETIMEDOUT; }

// Chain name -> comments of its rules, as nft lists the table back.
std::map<std::string, std::vector<std::string>> listed(const std::string& table) {
  std::map<std::string, std::vector<std::string>> chains;
  // With exceptions turned off, text that is not JSON, such as an nft error message, gives a value
  // that is no object, and the map stays empty.
  const auto document = nlohmann::json::parse(shell("nft -j list table inet " + table), nullptr, false);
  if (!document.is_object() || !document.contains("nftables")) return chains;
  for (const auto& item : document["nftables"]) {
    // The bare index creates an entry for the chain, so one without rules is still listed with an
    // empty vector; the check on w15 relies on this.
    if (item.contains("chain")) chains[item["chain"].value("name", "")];
    if (item.contains("rule")) {
      chains[item["rule"].value("chain", "")].push_back(item["rule"].value("comment", ""));
    }
  }
  return chains;
}

using Names = std::vector<std::string>;

void runChecks() {
  // A new network namespace starts with its loopback interface down.
  shell("ip link set lo up");
  shell("ip link add v0 type veth peer name v1 && ip addr add 10.99.0.1/24 dev v0 && "
        "ip addr add 10.99.0.3/24 dev v0 && ip link set v0 up");

  // A table of a crashed helper goes; other tables stay.
  shell("nft add table inet tun-ks-7 && nft add table inet other");
  check(removeLeftoverTable() == Names{"tun-ks-7"}, "removeLeftoverTable did not remove exactly tun-ks-7");
  check(shell("nft list tables") == "table inet other\n", "tables after clean-up: " + shell("nft list tables"));

  const auto loopPort = listenOn("127.0.0.1");
  const auto loop6Port = listenOn("::1");
  const auto lanPort = listenOn("10.99.0.1");
  const auto allowedPort = listenOn("10.99.0.3");
  // Proves that the address can be reached without the kill switch, so a later refusal must come
  // from its rules.
  check(connectTo("10.99.0.1", lanPort) == 0, "no connect before arming");

  auto arming = armFirewall({*IpAddress::parse("10.99.0.3")}, true, std::make_unique<NftablesBackend>("tun-ks"),
                            EngineProgram{});
  if (arming.failure) {
    // This failure is taken to mean that nftables cannot be used here, so the child leaves at once
    // with the skip status instead of reporting an error.
    if (arming.failure->toWire().detail == "wfp sublayer 0x00000001") ::_exit(skipStatus);
    check(false, "arming failed: " + arming.failure->message());
    return;
  }
  auto& firewall = *arming.firewall;

  // Kept as the reference for the comparison after revokeInterface().
  const auto armed = listed("tun-ks");
  check(armed.at("w1") == Names{"tun-block", "tun-block"}, "w1 holds the two block rules");
  check(armed.at("w14") == Names{"tun-engine", "tun-engine"}, "w14 holds the two engine rules");
  check(armed.at("w8") == Names{"tun-allow", "tun-allow"}, "w8 holds loopback only");
  check(armed.at("w12") == Names{"tun-allow"}, "w12 holds the allowed address");
  check(armed.at("w15").empty(), "w15 is empty before the interface is permitted");

  check(connectTo("127.0.0.1", loopPort) == 0, "loopback v4 passes");
  check(connectTo("::1", loop6Port) == 0, "loopback v6 passes");
  check(connectTo("10.99.0.3", allowedPort) == 0, "allowed address passes");
  const int blocked = connectTo("10.99.0.1", lanPort);
  check(refused(blocked), "blocked LAN address refused at once, got " + std::string(std::strerror(blocked)));
  check(connectAsEngine("10.99.0.1", lanPort) == 0, "the engine's group passes");

  // The kernel routes connections to the machine's own addresses over lo, even those to 10.99.0.1.
  // Permitting lo therefore opens the address that was refused a moment ago.
  const unsigned loopback = ::if_nametoindex("lo");
  check(!firewall.permitInterface(loopback), "permitInterface failed");
  check(listed("tun-ks").at("w15") == Names{"tun-iface", "tun-iface"}, "w15 holds the two interface rules");
  check(connectTo("10.99.0.1", lanPort) == 0, "the permitted interface passes");

  firewall.revokeInterface();
  check(listed("tun-ks") == armed, "revoking leaves exactly the armed rules");
  check(refused(connectTo("10.99.0.1", lanPort)), "blocked again after revoking");

  firewall.close();
  check(shell("nft list tables") == "table inet other\n", "close removes the table");
  check(connectTo("10.99.0.1", lanPort) == 0, "open again after closing");

  // A rule nftables refuses fails the whole transaction as a filter error.
  NftablesBackend refusing("tun-ks-3");
  // A prefix length of 40 exceeds the 32 bits of an IPv4 address, so nft cannot accept the rule.
  const auto bad = refusing.openSet(
      {FilterRule{"tun-allow", FilterLayer::v4, RemotePrefix{*IpAddress::parse("10.0.0.1"), 40}, FilterAction::permit,
                  12, 0}});
  check(bad.failure && bad.failure->toWire().detail == "wfp filter 0x00000001",
        "refused rule reported as " + (bad.failure ? bad.failure->message() : std::string("success")));
  check(shell("nft list tables") == "table inet other\n", "a refused transaction leaves no table");

  // Without LAN blocking the private ranges pass.
  auto lan = armFirewall({}, false, std::make_unique<NftablesBackend>("tun-ks-2"), std::nullopt);
  check(!lan.failure, "arming without LAN blocking");
  if (lan.firewall) {
    check(listed("tun-ks-2").at("w8").size() == 8U, "w8 holds all eight pass prefixes");
    check(connectTo("10.99.0.1", lanPort) == 0, "LAN passes");
    lan.firewall->close();
  }
}

TEST(FirewallNftables, KillSwitchInPrivateNamespace) {
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    // Done in the child, so the test process keeps its own namespace and the private one vanishes
    // with its last process.
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(skipStatus);
    runChecks();
    if (!failures.empty()) (void)!::write(channel[1], failures.data(), failures.size());
    ::_exit(failures.empty() ? 0 : 1);
  }
  ::close(channel[1]);
  // The pipe is read to its end before waitpid: a child blocked on a full pipe would never exit.
  // The end is reached only because the parent has closed its own writing side.
  std::string report;
  char buffer[1024];
  ssize_t got = 0;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the namespace child crashed";
  if (WEXITSTATUS(status) == skipStatus) GTEST_SKIP() << "needs root for network namespaces and nftables";
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
}

}  // namespace
}  // namespace nexgate

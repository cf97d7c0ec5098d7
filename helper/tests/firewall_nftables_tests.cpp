// Runs the real nftables kill switch inside a private network namespace, so the
// host's firewall is never touched.

#include "helper/engine/engine_identity.h"
#include "helper/firewall/firewall_handle.h"
#include "helper/platform/linux/nftables_backend.h"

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

// The namespace child exits with this code when it cannot set up its namespace or nftables, and
// inPrivateNamespace turns it into a skipped test. It must differ from 0 and 1, which the child
// uses for passed and failed checks.
constexpr int skipStatus = 77;

// Every failed check of the child, sent to the parent through a pipe.
std::string failures;

// The checks run in a forked child, where a gtest failure would be recorded only in the child's
// copy of memory. So failures gather here as text and the run goes on to the next check.
void check(bool condition, const std::string& what) {
  if (!condition) failures += what + "\n";
}

// Error output is folded into the result, so a comparison with an exact listing also fails visibly
// when nft complains. The exit status is dropped; a caller judges by the text, which is empty if
// the command could not be started.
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

// The address must be a valid literal, because the parse result is dereferenced at once. The
// caller needs the length as well, since it differs between IPv4 and IPv6.
sockaddr_storage socketAddress(const std::string& address, std::uint16_t port, socklen_t& length) {
  const auto target = orbiq::IpAddress::parse(address)->socketAddress(port);
  length = target.length;
  return target.storage;
}

// A listening socket on an ephemeral port; the kernel completes handshakes itself.
std::uint16_t listenOn(const std::string& address) {
  socklen_t length = 0;
  // Port 0 lets the kernel pick a free port, which getsockname reads back below. The socket stays
  // open after the return, so the port keeps answering until the child exits. A returned 0 means
  // failure, as no listener ever gets that port.
  auto storage = socketAddress(address, 0, length);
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
  // Non-blocking, so that a silently dropped packet costs the 3 seconds of the poll below and not
  // the kernel's much longer retry time.
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int result = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    result = errno;
    if (result == EINPROGRESS) {
      pollfd waiting{fd, POLLOUT, 0};
      // The socket turns writable both when the handshake succeeds and when it is refused, so
      // SO_ERROR has to tell the two apart; it leaves 0 in result on success.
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
  // Changing the group affects the whole process, so it happens in a fork; the checks that follow
  // must still connect from outside the engine's group.
  const pid_t child = ::fork();
  if (child == 0) {
    // Supplementary groups are dropped too, so the engine's group is the only one left. The
    // connect's errno travels back as the exit status, which holds 8 bits: ECONNREFUSED, 111 on
    // common Linux platforms, fits. 250 and 251 lie above the Linux errno values and mark a failed
    // group change and a child that died.
    if (::setgroups(0, nullptr) != 0 || ::setgid(engineGroupId) != 0) ::_exit(250);
    ::_exit(connectTo(address, port));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 251;
}

// A timeout does not count as refused: the block rule has to reject a connection so that programs
// fail at once instead of hanging.
bool refused(int result) { return result != 0 && result != ETIMEDOUT; }

// Chain name -> comments of its rules, as nft lists the table back.
std::map<std::string, std::vector<std::string>> listed(const std::string& table) {
  std::map<std::string, std::vector<std::string>> chains;
  // Exceptions are switched off, so an nft error message in place of JSON gives a discarded value
  // and the function returns an empty map.
  const auto document = nlohmann::json::parse(shell("nft -j list table inet " + table), nullptr, false);
  if (!document.is_object() || !document.contains("nftables")) return chains;
  for (const auto& item : document["nftables"]) {
    // The lookup alone creates the entry, so a chain without rules still appears with an empty
    // list. The check that w15 is empty relies on this, as at() would throw for a missing chain.
    if (item.contains("chain")) chains[item["chain"].value("name", "")];
    if (item.contains("rule")) {
      chains[item["rule"].value("chain", "")].push_back(item["rule"].value("comment", ""));
    }
  }
  return chains;
}

using Names = std::vector<std::string>;

// Arms "tun-ks" with the engine's group let through. Where nftables is not
// usable at all the child ends as skipped; any other failure is a failed check.
FirewallArming armOrSkip(const std::vector<IpAddress>& allowed, bool blockLan) {
  auto arming = armFirewall(allowed, blockLan, std::make_unique<NftablesBackend>("tun-ks"), EngineProgram{});
  if (arming.failure) {
    // This one detail text is taken as nftables being unusable here. The direct exit skips the
    // remaining checks and the report, and the parent sees only the skip status.
    if (arming.failure->toWire().detail == "wfp sublayer 0x00000001") ::_exit(skipStatus);
    // The arming is still returned after this, without a usable firewall, so callers test
    // arming.firewall and stop.
    check(false, "arming failed: " + arming.failure->message());
  }
  return arming;
}

void runChecks() {
  shell("ip link set lo up");
  // Both addresses sit on v0 in this same namespace, and Linux carries traffic to its own
  // addresses over lo. No second host is needed, and the output interface the rules see is lo.
  shell("ip link add v0 type veth peer name v1 && ip addr add 10.99.0.1/24 dev v0 && "
        "ip addr add 10.99.0.3/24 dev v0 && ip link set v0 up");

  // A table of a crashed helper goes; other tables stay.
  shell("nft add table inet tun-ks-7 && nft add table inet other");
  check(removeLeftoverTable() == Names{"tun-ks-7"}, "removeLeftoverTable did not remove exactly tun-ks-7");
  // The full listing can be compared word for word because the new namespace starts without any
  // tables.
  check(shell("nft list tables") == "table inet other\n", "tables after clean-up: " + shell("nft list tables"));

  const auto loopPort = listenOn("127.0.0.1");
  const auto loop6Port = listenOn("::1");
  const auto lanPort = listenOn("10.99.0.1");
  const auto allowedPort = listenOn("10.99.0.3");
  // The baseline: with this connect proven, a later refusal comes from the rules and not from a
  // dead listener.
  check(connectTo("10.99.0.1", lanPort) == 0, "no connect before arming");

  auto arming = armOrSkip({*IpAddress::parse("10.99.0.3")}, true);
  if (!arming.firewall) return;
  auto& firewall = *arming.firewall;

  // Kept to compare with the table after the interface is revoked. Most kinds of rule come in
  // pairs, one per IP family; w12 has a single rule because the one allowed address is IPv4.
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
  // Same address and port as the refused connect above; only the group of the calling process
  // differs.
  check(connectAsEngine("10.99.0.1", lanPort) == 0, "the engine's group passes");

  const unsigned loopback = ::if_nametoindex("lo");
  check(!firewall.permitInterface(loopback), "permitInterface failed");
  check(listed("tun-ks").at("w15") == Names{"tun-iface", "tun-iface"}, "w15 holds the two interface rules");
  check(connectTo("10.99.0.1", lanPort) == 0, "the permitted interface passes");

  firewall.revokeInterface();
  // Compares every chain name and its rule comments in order, so both a leftover interface rule
  // and a lost armed rule would show.
  check(listed("tun-ks") == armed, "revoking leaves exactly the armed rules");
  check(refused(connectTo("10.99.0.1", lanPort)), "blocked again after revoking");

  firewall.close();
  check(shell("nft list tables") == "table inet other\n", "close removes the table");
  check(connectTo("10.99.0.1", lanPort) == 0, "open again after closing");

  // A rule nftables refuses fails the whole transaction as a filter error.
  NftablesBackend refusing("tun-ks-3");
  // A prefix length of 40 is out of range for IPv4, which ends at 32, so nft itself rejects the
  // rule.
  const auto bad = refusing.openSet(
      {FilterRule{"tun-allow", FilterLayer::v4, RemotePrefix{*IpAddress::parse("10.0.0.1"), 40}, FilterAction::permit,
                  12, 0}});
  check(bad.failure && bad.failure->toWire().detail == "wfp filter 0x00000001",
        "refused rule reported as " + (bad.failure ? bad.failure->message() : std::string("success")));
  // The set is applied as one transaction: the table named with the bad rule must not remain
  // either.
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

// 512 nodes (one written IPv4-mapped) and 16 brand hosts with an IPv4 and an
// IPv6 address each: the largest allow list a start may bring.
std::vector<IpAddress> largeAllowList(int nodes, int brandHosts) {
  std::vector<IpAddress> addresses;
  for (int node = 0; node < nodes; ++node) {
    const std::string text = "198.18." + std::to_string(node / 250) + "." + std::to_string(node % 250 + 1);
    addresses.push_back(*IpAddress::parse(node == 7 ? "::ffff:" + text : text));
  }
  for (int host = 1; host <= brandHosts; ++host) {
    addresses.push_back(*IpAddress::parse("203.0.113." + std::to_string(host)));
    // The decimal digits are read as a hexadecimal group, so host 16 becomes ::16, which is 0x16.
    // The addresses stay distinct, and the probes use the same text.
    addresses.push_back(*IpAddress::parse("2001:db8:5::" + std::to_string(host)));
  }
  return addresses;
}

void runLargePolicyChecks() {
  shell("ip link set lo up && ip link add d0 type veth peer name d1 && ip link set d0 up");
  struct Probe {
    const char* address;
    bool passes;
    const char* what;
  };
  const Probe probes[] = {
      {"198.18.0.1", true, "the first node"},
      {"198.18.0.8", true, "the node written IPv4-mapped"},
      {"198.18.1.1", true, "a node in the middle"},
      {"198.18.2.12", true, "the last node"},
      {"203.0.113.1", true, "the first brand host's IPv4 address"},
      {"203.0.113.16", true, "the last brand host's IPv4 address"},
      {"2001:db8:5::1", true, "the first brand host's IPv6 address"},
      {"2001:db8:5::16", true, "the last brand host's IPv6 address"},
      {"198.18.2.13", false, "the address after the last node"},
      {"198.18.0.0", false, "the network address below the first node"},
      {"203.0.113.17", false, "an IPv4 neighbour of the brand addresses"},
      {"2001:db8:5::17", false, "an IPv6 neighbour of the brand addresses"},
      {"2001:db8:5::1:1", false, "an IPv6 address sharing the brand addresses' last group"},
  };
  std::map<std::string, std::uint16_t> ports;
  for (const auto& probe : probes) {
    const bool v6 = std::string(probe.address).find(':') != std::string::npos;
    // Each probe is a single-host address on d0. With nodad an IPv6 address is usable at once;
    // during duplicate address detection it would be tentative and the bind could fail.
    shell(std::string("ip addr add ") + probe.address + (v6 ? "/128 dev d0 nodad" : "/32 dev d0"));
    ports[probe.address] = listenOn(probe.address);
    check(ports[probe.address] != 0, std::string("listening on ") + probe.address);
  }
  const auto loopPort = listenOn("127.0.0.1");

  auto arming = armOrSkip(largeAllowList(512, 16), true);
  if (!arming.firewall) return;
  for (const auto& probe : probes) {
    const int result = connectTo(probe.address, ports[probe.address]);
    if (probe.passes) {
      check(result == 0, std::string(probe.what) + " passes, got " + std::strerror(result));
    } else {
      check(refused(result), std::string(probe.what) + " is refused at once, got " + std::strerror(result));
      // Shows that the listener is alive, so the refusal above is the policy's doing.
      check(connectAsEngine(probe.address, ports[probe.address]) == 0, std::string("the engine reaches ") + probe.what);
    }
  }
  check(connectTo("127.0.0.1", loopPort) == 0, "loopback passes");
  arming.firewall->close();
}

// The rules grow with the kinds of filter, not with the addresses: a policy of
// one node holds as many nftables rules as one of 512 nodes and 16 brand hosts.
void runRuleCountChecks() {
  shell("ip link set lo up");
  struct Size {
    int nodes;
    int brandHosts;
  };
  // From 3 addresses in the first policy (one node, two for the host) to 544 in the last.
  const Size sizes[] = {{1, 1}, {16, 2}, {128, 8}, {512, 16}};
  std::vector<std::size_t> ruleCounts;
  for (const auto& size : sizes) {
    const auto allowed = largeAllowList(size.nodes, size.brandHosts);
    auto arming = armOrSkip(allowed, false);
    if (!arming.firewall) return;
    std::size_t rules = 0;
    for (const auto& [chain, comments] : listed("tun-ks")) rules += comments.size();
    ruleCounts.push_back(rules);
    // Every address is still its own element of the kernel's set.
    const std::string table = shell("nft list table inet tun-ks");
    check(table.find("198.18." + std::to_string((size.nodes - 1) / 250) + "." +
                     std::to_string((size.nodes - 1) % 250 + 1)) != std::string::npos,
          "the last node is listed for " + std::to_string(size.nodes) + " nodes");
    check(table.find("2001:db8:5::" + std::to_string(size.brandHosts)) != std::string::npos,
          "the last brand address is listed for " + std::to_string(size.nodes) + " nodes");
    // Each round arms the same table name, so the table has to go before the next one.
    arming.firewall->close();
  }
  for (std::size_t i = 1; i < ruleCounts.size(); ++i) {
    check(ruleCounts[i] == ruleCounts.front(),
          "rules for " + std::to_string(sizes[i].nodes) + " nodes: " + std::to_string(ruleCounts[i]) + " instead of " +
              std::to_string(ruleCounts.front()));
  }
}

// Runs the checks in a child inside a network namespace of its own; its failed
// checks come back through a pipe.
void inPrivateNamespace(void (*checks)()) {
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    // Only the child moves to the new namespace, and everything it sets up there disappears with
    // it; the test process stays in its own.
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(skipStatus);
    checks();
    if (!failures.empty()) (void)!::write(channel[1], failures.data(), failures.size());
    ::_exit(failures.empty() ? 0 : 1);
  }
  ::close(channel[1]);
  // The parent has just closed its writing end; otherwise the read loop would never see the end of
  // the pipe. It reads before it waits, because a child with a report larger than the pipe's
  // buffer would block in write and never exit.
  std::string report;
  char buffer[1024];
  ssize_t got = 0;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Ending by a signal gives no exit status, so it is ruled out before the status is read.
  ASSERT_TRUE(WIFEXITED(status)) << "the namespace child crashed";
  if (WEXITSTATUS(status) == skipStatus) GTEST_SKIP() << "needs root for network namespaces and nftables";
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
}

TEST(FirewallNftables, KillSwitchInPrivateNamespace) { inPrivateNamespace(runChecks); }

TEST(FirewallNftables, LargePolicyPassesExactlyItsAddresses) { inPrivateNamespace(runLargePolicyChecks); }

TEST(FirewallNftables, RuleCountStaysFlatAsThePolicyGrows) { inPrivateNamespace(runRuleCountChecks); }

}  // namespace
}  // namespace nexgate

#include "client/connection/testing/tunnel_network.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>

namespace orbiq::connection::testing {

namespace {

using nexgate::testing::CommandOutput;
using nexgate::testing::inNamespace;
using nexgate::testing::runCommand;

std::atomic<int> sequence{0};

std::string key(const std::string& address, std::uint16_t port) { return address + ":" + std::to_string(port); }

}  // namespace

std::string TunnelNetwork::unavailableReason() {
  if (::geteuid() != 0) return "needs root for network namespaces, TUN and nftables";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return std::string("/dev/net/tun is unusable: ") + std::strerror(errno);
  if (runCommand({"nft", "--version"}).status != 0) return "the nft program is missing";
  return {};
}

std::string TunnelNetwork::nodeAddress(std::size_t index) { return "198.51.100." + std::to_string(10 + index); }

TunnelNetwork::TunnelNetwork() = default;

TunnelNetwork::~TunnelNetwork() {
  {
    const std::lock_guard lock(listenersMutex_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (const auto& [name, descriptor] : listeners_) ::close(descriptor);
  // Deleting the namespaces removes the veth pair, the addresses and any nftables table in them.
  client_.reset();
  server_.reset();
}

std::string TunnelNetwork::setUp(std::size_t nodes) {
  // Distinct from the helper's own black-box names, so both may run at once.
  const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++sequence);
  client_ = std::make_unique<nexgate::testing::NetworkNamespace>("oec-" + suffix);
  server_ = std::make_unique<nexgate::testing::NetworkNamespace>("oes-" + suffix);
  if (!client_->created() || !server_->created()) {
    return "cannot create network namespaces: " + client_->error() + server_->error();
  }
  clientEnd_ = "ec" + suffix;
  serverEnd_ = "es" + suffix;
  const std::string& clientEnd = clientEnd_;
  const std::string& c = client_->name();
  const std::string& s = server_->name();
  std::vector<std::vector<std::string>> commands{
      {"ip", "link", "add", clientEnd, "netns", c, "type", "veth", "peer", "name", serverEnd_, "netns", s},
      {"ip", "-n", c, "link", "set", "lo", "up"},
      {"ip", "-n", c, "address", "add", "198.51.100.2/24", "dev", clientEnd},
      {"ip", "-n", c, "link", "set", clientEnd, "up"},
      {"ip", "-n", s, "link", "set", "lo", "up"},
      {"ip", "-n", s, "address", "add", std::string(blockedAddress) + "/24", "dev", serverEnd_},
      {"ip", "-n", s, "link", "set", serverEnd_, "up"}};
  for (auto& command : commands) {
    const CommandOutput output = runCommand(command);
    if (output.status != 0) return command[3] + ": " + output.text;
  }
  if (std::string failed = listen(blockedAddress, blockedPort); !failed.empty()) return failed;
  for (std::size_t index = 0; index < nodes; ++index) {
    if (std::string failed = addNode(nodeAddress(index)); !failed.empty()) return failed;
  }
  // Without a helper everything is reachable, so a refusal later is the helper's doing.
  // A fresh veth pair may lose its first neighbour discovery on a busy machine: a few tries.
  std::vector<std::pair<std::string, std::uint16_t>> targets{{blockedAddress, blockedPort}};
  for (std::size_t index = 0; index < nodes; ++index) targets.emplace_back(nodeAddress(index), nodePort);
  for (const auto& [address, port] : targets) {
    std::string outcome;
    for (int attempt = 0; attempt < 5 && outcome != "ok"; ++attempt) outcome = probe(address, port);
    if (outcome != "ok") return address + " unreachable before any helper runs: " + outcome;
  }
  return {};
}

std::string TunnelNetwork::probe(const std::string& address, std::uint16_t port) const {
  return inNamespace(client_->name(), [&] { return nexgate::testing::connectOutcome(address.c_str(), port); });
}

std::string TunnelNetwork::listen(const std::string& address, std::uint16_t port) {
  const int descriptor =
      inNamespace(server_->name(), [&] { return nexgate::testing::listeningSocket(address.c_str(), port); });
  if (descriptor < 0) return "cannot listen on " + key(address, port);
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);  // accepted without waiting
  const std::lock_guard lock(listenersMutex_);
  listeners_[key(address, port)] = descriptor;
  if (!acceptor_.joinable()) acceptor_ = std::thread([this] { acceptUntilStopped(); });
  return {};
}

// A listener that never accepts answers only as many connects as its queue
// holds; the health monitor's probes would fill it within minutes.
void TunnelNetwork::acceptUntilStopped() {
  std::unique_lock lock(listenersMutex_);
  while (!stopping_) {
    for (const auto& entry : listeners_) {
      for (int accepted; (accepted = ::accept4(entry.second, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(accepted);
    }
    stopWake_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

std::string TunnelNetwork::addNode(const std::string& address) { return answer(address, nodePort); }

std::string TunnelNetwork::answer(const std::string& address, std::uint16_t port) {
  // "ip address add" of an address already there fails; that is fine here.
  runCommand({"ip", "-n", server_->name(), "address", "add", address + "/24", "dev", serverEnd_});
  {
    const std::lock_guard lock(listenersMutex_);
    if (listeners_.count(key(address, port)) != 0) return {};
  }
  return listen(address, port);
}

std::string TunnelNetwork::routeEverythingToServer() {
  // A gateway address of its own, so any other address may come and go; and
  // the primary address leaving keeps the others.
  CommandOutput output = runCommand({"ip", "netns", "exec", server_->name(), "sysctl", "-qw",
                                     "net.ipv4.conf." + serverEnd_ + ".promote_secondaries=1"});
  if (output.status == 0) {
    output = runCommand({"ip", "-n", server_->name(), "address", "add", "198.51.100.1/24", "dev", serverEnd_});
  }
  if (output.status == 0) {
    output = runCommand({"ip", "-n", client_->name(), "route", "add", "default", "via", "198.51.100.1", "dev", clientEnd_});
  }
  return output.status == 0 ? std::string() : "default route: " + output.text;
}

std::string TunnelNetwork::delayRepliesFrom(const std::string& address, int milliseconds) {
  // A prio qdisc whose first band (no delay) takes all unmatched traffic, and
  // one band with its own netem per delayed address; prio offers 16 bands.
  constexpr int bands = 16;
  if (delayedBands_ + 2 > bands) return "no traffic control band left for " + address;
  const std::string& s = server_->name();
  std::vector<std::vector<std::string>> commands;
  if (delayedBands_ == 0) {
    std::vector<std::string> root{"tc", "-n", s, "qdisc", "add", "dev", serverEnd_, "root", "handle", "1:",
                                  "prio", "bands", std::to_string(bands), "priomap"};
    root.insert(root.end(), 16, "0");
    commands.push_back(std::move(root));
  }
  const std::string band = std::to_string(++delayedBands_ + 1);
  commands.push_back({"tc", "-n", s, "qdisc", "add", "dev", serverEnd_, "parent", "1:" + band, "handle",
                      std::to_string(100 + delayedBands_) + ":", "netem", "delay",
                      std::to_string(milliseconds) + "ms"});
  commands.push_back({"tc", "-n", s, "filter", "add", "dev", serverEnd_, "parent", "1:", "protocol", "ip", "prio",
                      "1", "u32", "match", "ip", "src", address + "/32", "flowid", "1:" + band});
  for (auto& command : commands) {
    const CommandOutput output = runCommand(command);
    if (output.status != 0) return "tc " + command[3] + " for " + address + ": " + output.text;
  }
  return {};
}

void TunnelNetwork::closeListener(const std::string& address) {
  const std::lock_guard lock(listenersMutex_);
  const auto found = listeners_.find(key(address, nodePort));
  if (found == listeners_.end()) return;
  ::close(found->second);
  listeners_.erase(found);
}

bool TunnelNetwork::removeAddress(const std::string& address) {
  return runCommand({"ip", "-n", server_->name(), "address", "del", address + "/24", "dev", serverEnd_}).status == 0;
}

bool TunnelNetwork::inClient(std::vector<std::string> command, std::string* output) const {
  command.insert(command.begin(), {"ip", "netns", "exec", client_->name()});
  const CommandOutput result = runCommand(std::move(command));
  if (output != nullptr) *output = result.text;
  return result.status == 0;
}

std::string TunnelNetwork::clientTables() const {
  std::string text;
  if (!inClient({"nft", "list", "tables"}, &text)) return "nft failed: " + text;
  return text;
}

std::string TunnelNetwork::sendIntoTunnel(int datagrams, std::size_t bytes) const {
  return inNamespace(client_->name(),
                     [&] { return nexgate::testing::sendDatagrams(tunnelPeerAddress, 9, datagrams, bytes); });
}

}  // namespace orbiq::connection::testing

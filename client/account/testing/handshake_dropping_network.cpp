#include "client/account/testing/handshake_dropping_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "helper/tests/network_namespace.h"

namespace orbiq::account::testing {

namespace {

using nexgate::testing::CommandOutput;
using nexgate::testing::runCommand;

std::atomic<int> sequence{0};

}  // namespace

std::string HandshakeDroppingNetwork::unavailableReason() {
  if (::geteuid() != 0) return "needs root for a network namespace and nftables";
  if (runCommand({"nft", "--version"}).status != 0) return "the nft program is missing";
  return {};
}

HandshakeDroppingNetwork::HandshakeDroppingNetwork(const std::string& droppedAddress) {
  const std::string name = "oad-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence);
  namespace_ = std::make_unique<nexgate::testing::NetworkNamespace>(name);
  if (!namespace_->created()) {
    failure_ = "cannot create a network namespace: " + namespace_->error();
    return;
  }
  // Dropped on the way in: the SYN leaves, nothing ever answers it.
  const std::vector<std::vector<std::string>> commands{
      {"ip", "-n", name, "link", "set", "lo", "up"},
      {"ip", "netns", "exec", name, "nft", "add", "table", "inet", "handshake_drop"},
      {"ip", "netns", "exec", name, "nft", "add", "chain", "inet", "handshake_drop", "input",
       "{ type filter hook input priority 0 ; policy accept ; }"},
      {"ip", "netns", "exec", name, "nft", "add", "rule", "inet", "handshake_drop", "input", "ip", "daddr",
       droppedAddress, "tcp", "dport", "443", "drop"}};
  for (const auto& command : commands) {
    const CommandOutput output = runCommand(command);
    if (output.status != 0) {
      failure_ = "namespace set-up failed: " + output.text;
      return;
    }
  }
}

HandshakeDroppingNetwork::~HandshakeDroppingNetwork() = default;

void HandshakeDroppingNetwork::enter() {
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0) throw std::runtime_error(std::string("own namespace: ") + std::strerror(errno));
  const std::string failed = nexgate::testing::enterNetworkNamespace(namespace_->name());
  if (!failed.empty()) {
    ::close(std::exchange(home_, -1));
    throw std::runtime_error(failed);
  }
}

void HandshakeDroppingNetwork::leave() {
  const int home = std::exchange(home_, -1);
  const bool back = ::setns(home, CLONE_NEWNET) == 0;
  ::close(home);
  // A test thread left in the namespace would spoil every later test.
  if (!back) std::abort();
}

}  // namespace orbiq::account::testing

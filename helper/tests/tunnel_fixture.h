#pragma once

// The world the black-box tunnel tests run in: the real Nexgate with the
// stand-in engine inside a private network namespace ("client") wired by a
// veth pair to a second one ("server") that holds a node, an address the kill
// switch must refuse, and a LAN host. Connections are probed from threads that
// enter a namespace with setns.
#include "helper/tests/network_namespace.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"
#include "helper/tests/validator_documents.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nexgate::testing {

// Names of namespaces stay unique across the fixtures of one test program.
inline std::atomic<int> tunnelFixtureSequence{0};

using namespace std::chrono_literals;

constexpr const char* nodeAddress = "198.51.100.10";
constexpr const char* blockedAddress = "198.51.100.20";
constexpr const char* lanAddress = "192.168.77.10";
constexpr const char* blockedV6Address = "2001:db8:77::20";
constexpr const char* blockedMappedAddress = "::ffff:198.51.100.20";
constexpr std::uint16_t nodePort = 8388;
constexpr std::uint16_t otherPort = 8080;

inline nlohmann::json parsed(const std::optional<std::string>& line) {
  if (!line) return nlohmann::json();
  return nlohmann::json::parse(*line, nullptr, false);
}

// The document of the client, pointing at the one node in the server namespace.
inline std::string tunnelDocument() {
  testing::Json document = testing::globalDocument();
  document["inbounds"][0]["route_exclude_address"] = {"198.51.100.10/32"};
  auto& outbounds = document["outbounds"];
  outbounds[std::size_t{0}] = testing::shadowsocks("node-0", nodeAddress, nodePort);
  outbounds.erase(std::size_t{1});  // the IPv6 node
  outbounds[std::size_t{1}]["outbounds"] = {"node-0"};
  outbounds[std::size_t{2}]["outbounds"] = {"auto", "node-0"};
  return document.dump();
}

inline std::string startRequest(const std::string& mode, bool killSwitch, bool blockLan,
                         const std::string& config = tunnelDocument()) {
  const nlohmann::json request{
      {"cmd", "start"},
      {"args",
       {{"config", config},
        {"mode", mode},
        {"kill_switch", killSwitch},
        {"block_lan", blockLan},
        {"nodes", {std::string(nodeAddress) + ":" + std::to_string(nodePort)}},
        {"brand_hosts", {"api.orbiq.example", "edge.orbiq-cdn.example"}}}}};
  return request.dump() + "\n";
}

class NexgateTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces, TUN and nftables";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/net/tun is unusable: " << std::strerror(errno);
    if (runCommand({"nft", "--version"}).status != 0) GTEST_SKIP() << "the nft program is missing";
    const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++tunnelFixtureSequence);
    client_ = std::make_unique<NetworkNamespace>("nxc-" + suffix);
    server_ = std::make_unique<NetworkNamespace>("nxs-" + suffix);
    if (!client_->created() || !server_->created()) {
      GTEST_SKIP() << "cannot create network namespaces: " << client_->error() << server_->error();
    }
    const std::string clientEnd = "vc" + suffix;
    const std::string serverEnd = "vs" + suffix;
    const std::string& c = client_->name();
    const std::string& s = server_->name();
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", clientEnd, "netns", c, "type", "veth", "peer", "name", serverEnd, "netns", s},
             {"ip", "-n", c, "link", "set", "lo", "up"},
             {"ip", "-n", c, "address", "add", "198.51.100.2/24", "dev", clientEnd},
             {"ip", "-n", c, "address", "add", "192.168.77.2/24", "dev", clientEnd},
             {"ip", "-n", c, "address", "add", "2001:db8:77::2/64", "dev", clientEnd, "nodad"},
             {"ip", "-n", c, "link", "set", clientEnd, "up"},
             {"ip", "-n", s, "link", "set", "lo", "up"},
             {"ip", "-n", s, "address", "add", "198.51.100.10/24", "dev", serverEnd},
             {"ip", "-n", s, "address", "add", "198.51.100.20/24", "dev", serverEnd},
             {"ip", "-n", s, "address", "add", "192.168.77.10/24", "dev", serverEnd},
             {"ip", "-n", s, "address", "add", "2001:db8:77::20/64", "dev", serverEnd, "nodad"},
             {"ip", "-n", s, "link", "set", serverEnd, "up"}}) {
      const CommandOutput output = runCommand(command);
      ASSERT_EQ(output.status, 0) << command[3] << ": " << output.text;
    }
    listen(nodeAddress, nodePort);
    listen(blockedAddress, otherPort);
    listen(lanAddress, otherPort);
    listen(blockedV6Address, otherPort);
    if (HasFatalFailure()) return;
    clientEnd_ = clientEnd;
    // Without a kill switch everything is reachable, so a refusal later is the helper's doing.
    // A fresh veth pair may lose its first neighbour discovery on a busy machine, so the
    // baseline gets a few tries; the probes of the tests themselves get one.
    for (const auto& [address, port] : std::vector<std::pair<const char*, std::uint16_t>>{
             {nodeAddress, nodePort},
             {blockedAddress, otherPort},
             {lanAddress, otherPort},
             {blockedV6Address, otherPort},
             {blockedMappedAddress, otherPort}}) {
      ASSERT_EQ(probeUntilReachable(address, port), "ok") << address;
    }
  }

  void TearDown() override {
    helpers_.clear();
    for (const auto& folder : folders_) {
      for (const pid_t engine : processesRunning(*folder / "engine")) {
        ::kill(engine, SIGKILL);
      }
    }
    for (const int listener : listeners_) ::close(listener);
  }

  // Starts a helper inside the client namespace from a fresh folder with the
  // stand-in as its engine; with an endpoint folder, its endpoint (and run
  // folder) is there instead of in its own folder.
  NexgateProcess& startHelper(std::vector<std::string> environment = {},
                              const std::filesystem::path& endpointFolder = {}) {
    folders_.push_back(std::make_unique<TemporaryDirectory>());
    const auto& folder = folders_.back()->path();
    std::filesystem::copy_file(STAND_IN_ENGINE, folder / "engine");
    // As installed: the engine user reaches the engine program and its own working folder.
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
    if (!endpointFolder.empty()) environment.push_back("NEXGATE_PIPE_DIR=" + endpointFolder.string());
    std::vector<std::string> prefix = helperPrefix_;
    prefix.insert(prefix.end(), {"ip", "netns", "exec", client_->name()});
    helpers_.push_back(std::make_unique<NexgateProcess>(folder, std::move(environment), std::move(prefix)));
    if (endpointFolder.empty()) {
      EXPECT_TRUE(helpers_.back()->waitForSocket()) << helpers_.back()->log();
    }
    return *helpers_.back();
  }

  std::string probe(const char* address, std::uint16_t port) {
    return inNamespace(client_->name(), [&] { return connectOutcome(address, port); });
  }

  std::string probeUntilReachable(const char* address, std::uint16_t port) {
    std::string outcome;
    for (int attempt = 0; attempt < 5 && outcome != "ok"; ++attempt) outcome = probe(address, port);
    return outcome;
  }

  bool inClient(std::vector<std::string> command, std::string* text = nullptr) {
    command.insert(command.begin(), {"ip", "netns", "exec", client_->name()});
    const CommandOutput output = runCommand(std::move(command));
    if (text != nullptr) *text = output.text;
    return output.status == 0;
  }

  std::string clientTables() {
    std::string text;
    EXPECT_TRUE(inClient({"nft", "list", "tables"}, &text)) << text;
    return text;
  }

  bool tunnelInterfaceExists() { return inClient({"ip", "link", "show", "dev", "tun0"}); }

  // The status result once its state is the wanted one, or the last one seen after the limit.
  static nlohmann::json waitForState(Client& client, const std::string& state, std::chrono::milliseconds limit) {
    nlohmann::json status;
    for (auto deadline = std::chrono::steady_clock::now() + limit;;) {
      status = parsed(client.ask("{\"cmd\":\"status\"}\n"))["result"];
      if (status.value("state", "") == state || std::chrono::steady_clock::now() >= deadline) return status;
      std::this_thread::sleep_for(50ms);
    }
  }

  std::unique_ptr<NetworkNamespace> client_;
  std::unique_ptr<NetworkNamespace> server_;
  std::string clientEnd_;  // the client's veth interface
  std::vector<std::string> helperPrefix_;  // runs in front of the helper's own command

 private:
  void listen(const char* address, std::uint16_t port) {
    const int listener = inNamespace(server_->name(), [&] { return testing::listeningSocket(address, port); });
    ASSERT_GE(listener, 0) << "listen on " << address;
    listeners_.push_back(listener);
  }

  
  std::vector<std::unique_ptr<TemporaryDirectory>> folders_;
  std::vector<std::unique_ptr<NexgateProcess>> helpers_;
  std::vector<int> listeners_;
};

}  // namespace nexgate::testing

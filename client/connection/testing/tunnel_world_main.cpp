// Stands up the world a connecting client needs beside the real helper, for
// programs that drive the real Orbiq (root only): two network namespaces
// joined by a veth pair, node listeners in one, and in the other a private
// Nexgate with the stand-in engine, its endpoint in a folder of its own. One
// JSON line on standard output tells the endpoint folder (for
// NEXGATE_PIPE_DIR), the helper's socket, the helper's namespace and the node
// list to give the control plane's /__dev/nodes. Standard input closing,
// SIGINT, SIGTERM or SIGHUP takes it all down again — helper, engines,
// namespaces and the nftables tables in them — and a last JSON line tells
// what outlived that.
//   orbiq-tunnel-world [--nodes N]
//   orbiq-tunnel-world --node ADDRESS[@DELAY_MS] ... [--answer ADDRESS:PORT ...] [--traffic]
// The second form stands in for the internet: the client namespace routes
// every address to the server namespace, the given nodes answer on the node
// port with their replies held back that long (so latency probes differ),
// the other addresses answer on their port (for the kill switch to refuse),
// no node list is printed (the caller's catalogue names the nodes), and with
// --traffic datagrams go into the tunnel every second, which the stand-in
// engine mirrors, so a connected client sees its rates move.
#include "client/connection/helper_pipe_client.h"
#include "client/connection/testing/tunnel_network.h"
#include "helper/tests/network_namespace.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using orbiq::connection::testing::TunnelNetwork;

constexpr std::filesystem::perms reachableByAll = static_cast<std::filesystem::perms>(0755);
constexpr const char* nodeNames[] = {"东京 01", "大阪 02", "首尔 01", "新加坡 01"};
constexpr const char* nodeRegions[] = {"JP", "JP", "KR", "SG"};

json nodesDocument(std::size_t count) {
  json nodes = json::array();
  for (std::size_t index = 0; index < count; ++index) {
    nodes.push_back({{"id", "n" + std::to_string(index + 1)},
                     {"name", nodeNames[index]},
                     {"region", nodeRegions[index]},
                     {"group_id", "asia"},
                     {"server", TunnelNetwork::nodeAddress(index)},
                     {"port", TunnelNetwork::nodePort},
                     {"method", "2022-blake3-aes-256-gcm"},
                     {"password", "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE="}});
  }
  return {{"nodes", nodes}, {"groups", json::array({{{"id", "asia"}, {"name", "亚洲"}}})}};
}

bool helperAnswers(const std::filesystem::path& socket) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    const std::optional<std::string> answer = nexgate::testing::Client(socket).ask("{\"cmd\":\"status\"}\n");
    if (answer && answer->starts_with("{\"ok\":true")) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Until standard input closes or one of the blocked signals arrives.
void waitForTheEnd(int endingSignals) {
  pollfd waiting[2] = {{STDIN_FILENO, POLLIN, 0}, {endingSignals, POLLIN, 0}};
  for (;;) {
    if (::poll(waiting, 2, -1) < 0) continue;
    if (waiting[1].revents != 0) return;
    if (waiting[0].revents != 0) {
      char buffer[256];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
    }
  }
}

void say(const json& line) { std::cout << line.dump() << std::endl; }

struct Answering {
  std::string address;
  std::uint16_t port = 0;
  int delayMilliseconds = 0;
};

// "ADDRESS@DELAY_MS" or "ADDRESS:PORT"; nullopt when malformed.
std::optional<Answering> answeringFrom(const std::string& text, char separator) {
  const std::size_t at = text.rfind(separator);
  Answering answering{text.substr(0, at), TunnelNetwork::nodePort, 0};
  if (at != std::string::npos) {
    const std::string number = text.substr(at + 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) {
      return std::nullopt;
    }
    const int value = std::stoi(number);
    if (separator == ':') {
      if (value < 1 || value > 65535) return std::nullopt;
      answering.port = static_cast<std::uint16_t>(value);
    } else {
      answering.delayMilliseconds = value;
    }
  } else if (separator == ':') {
    return std::nullopt;
  }
  if (answering.address.empty()) return std::nullopt;
  return answering;
}

// The second form's world on top of the bare network; empty on success. A
// kernel without netem gets no delays, told in the warnings, and still runs.
std::string standInForTheInternet(TunnelNetwork& network, const std::vector<Answering>& nodes,
                                  const std::vector<Answering>& others, json& warnings) {
  if (std::string failed = network.routeEverythingToServer(); !failed.empty()) return failed;
  bool delaying = true;
  for (const Answering& node : nodes) {
    if (std::string failed = network.answer(node.address, node.port); !failed.empty()) return failed;
    if (delaying && node.delayMilliseconds > 0) {
      if (std::string failed = network.delayRepliesFrom(node.address, node.delayMilliseconds); !failed.empty()) {
        warnings.push_back("no delays: " + failed);
        delaying = false;
      }
    }
  }
  for (const Answering& other : others) {
    if (std::string failed = network.answer(other.address, other.port); !failed.empty()) return failed;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t nodes = 2;
  std::vector<Answering> givenNodes;
  std::vector<Answering> others;
  bool traffic = false;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    std::optional<Answering> answering;
    if (argument == "--nodes" && index + 1 < argc) {
      nodes = static_cast<std::size_t>(std::atoi(argv[++index]));
    } else if (argument == "--node" && index + 1 < argc && (answering = answeringFrom(argv[++index], '@'))) {
      givenNodes.push_back(*answering);
    } else if (argument == "--answer" && index + 1 < argc && (answering = answeringFrom(argv[++index], ':'))) {
      others.push_back(*answering);
    } else if (argument == "--traffic") {
      traffic = true;
    } else {
      std::cerr << "usage: orbiq-tunnel-world [--nodes N]\n"
                   "       orbiq-tunnel-world --node ADDRESS[@DELAY_MS] ... [--answer ADDRESS:PORT ...] [--traffic]\n";
      return 2;
    }
  }
  if (!givenNodes.empty()) nodes = 0;
  if (givenNodes.empty() && (nodes < 1 || nodes > std::size(nodeNames))) {
    std::cerr << "--nodes takes 1 to " << std::size(nodeNames) << "\n";
    return 2;
  }
  if (const std::string reason = TunnelNetwork::unavailableReason(); !reason.empty()) {
    say({{"error", reason}});
    return 1;
  }

  // Blocked before anything is built, so a signal never leaves a half-built world behind.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, number);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  const int endingSignals = ::signalfd(-1, &ending, SFD_CLOEXEC);

  int status = 0;
  std::vector<pid_t> left;
  {
    TunnelNetwork network;
    nexgate::testing::TemporaryDirectory endpoint;
    nexgate::testing::TemporaryDirectory helperFolder;
    std::unique_ptr<nexgate::testing::NexgateProcess> helper;
    json warnings = json::array();
    std::string failed = network.setUp(nodes);
    if (failed.empty() && !givenNodes.empty()) failed = standInForTheInternet(network, givenNodes, others, warnings);
    if (!failed.empty()) {
      say({{"error", failed}});
      status = 1;
    } else {
      // As installed: the engine's own user reaches the engine and the endpoint folder.
      std::filesystem::permissions(endpoint.path(), reachableByAll);
      std::filesystem::copy_file(STAND_IN_ENGINE, helperFolder.path() / "engine");
      std::filesystem::permissions(helperFolder.path(), reachableByAll);
      helper = std::make_unique<nexgate::testing::NexgateProcess>(
          helperFolder.path(),
          std::vector<std::string>{"NEXGATE_PIPE_DIR=" + endpoint.path().string(), "STAND_IN_ECHO_UDP=1"},
          std::vector<std::string>{"ip", "netns", "exec", network.clientNamespace()});
      if (!helperAnswers(endpoint.path() / orbiq::connection::HelperPipeClient::pipeName)) {
        say({{"error", "the helper did not answer: " + helper->log()}});
        status = 1;
      } else {
        say({{"pipe_dir", endpoint.path().string()},
             {"helper_socket", (endpoint.path() / orbiq::connection::HelperPipeClient::pipeName).string()},
             {"client_namespace", network.clientNamespace()},
             {"server_namespace", network.serverNamespace()},
             {"server_interface", network.serverInterface()},
             {"helper_log", (helperFolder.path() / "stderr.log").string()},
             {"nodes_document", givenNodes.empty() ? nodesDocument(nodes) : json()},
             {"warnings", warnings}});
        std::atomic<bool> stopping{false};
        std::thread sender;
        if (traffic) {
          // Refused while no tunnel is up or the kill switch holds; that is expected.
          sender = std::thread([&network, &stopping] {
            while (!stopping) {
              network.sendIntoTunnel(40, 1200);
              for (int tick = 0; tick < 10 && !stopping; ++tick) std::this_thread::sleep_for(100ms);
            }
          });
        }
        waitForTheEnd(endingSignals);
        stopping = true;
        if (sender.joinable()) sender.join();
      }
    }
    // A killed helper leaves its engine running in a session of its own.
    helper.reset();
    for (const pid_t engine : nexgate::testing::processesRunning(helperFolder.path() / "engine")) {
      ::kill(engine, SIGKILL);
    }
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
      left = nexgate::testing::processesRunning(helperFolder.path() / "engine");
      if (left.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
  }
  say({{"stopped", true}, {"engines_left", left.size()}});
  return status != 0 ? status : (left.empty() ? 0 : 1);
}

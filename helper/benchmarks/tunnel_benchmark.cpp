// Bringing the tunnel up and arming the kill switch, each beside its baseline:
//   - "start" against the real helper with the stand-in engine, kill switch off
//     and on, beside the stand-in engine's own time from launch to interface up;
//   - arming and closing the kill switch in nftables for policies from 8 nodes
//     and 1 brand host up to 512 nodes and 16 brand hosts (the argument picks
//     the size), beside arming with a backend that only builds the rule script;
//     "rules" counts the policy's filter rules, "nft_rules" the nftables rules
//     that carry them.
// The whole program runs in a private network namespace of its own (entered
// before anything else), so the helpers, engines and nftables tables it
// creates never touch the host's network. Without that namespace (not root),
// the benchmarks that need it are skipped.
#include "helper/firewall/firewall_handle.h"
#include "helper/platform/linux/nftables_backend.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"
#include "helper/tests/validator_documents.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nexgate::testing::Client;
using nexgate::testing::NexgateProcess;
using nexgate::testing::TemporaryDirectory;
using orbiq::IpAddress;

// Why the private network namespace is missing; empty once the program is in it.
std::string namespaceProblem = "not entered";

void enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    namespaceProblem = std::string("needs root for a private network namespace: unshare(CLONE_NEWNET): ") +
                       std::strerror(errno);
    return;
  }
  namespaceProblem.clear();
}

std::string tunProblem() {
  const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun < 0) return std::string("/dev/net/tun is unusable: ") + std::strerror(errno);
  ::close(tun);
  return {};
}

// The reason a benchmark that starts engines cannot run here; empty when it can.
std::string engineProblem() {
  if (!namespaceProblem.empty()) return namespaceProblem;
  return tunProblem();
}

bool interfaceExists(const char* name) { return ::if_nametoindex(name) != 0; }

void waitInterfaceGone(const char* name) {
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       interfaceExists(name) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1ms);
  }
}

// ---------------------------------------------------------------- start

std::string startRequest(bool killSwitch) {
  const nexgate::StartArgs args = nexgate::testing::baselineArgs();
  const nlohmann::json request = {
      {"cmd", "start"},
      {"args",
       {{"mode", "global"},
        {"config", nexgate::testing::globalDocument().dump()},
        {"nodes", args.nodes},
        {"brand_hosts", args.brandHosts},
        {"kill_switch", killSwitch},
        {"block_lan", false}}},
  };
  return request.dump() + "\n";
}

constexpr std::string_view stopRequest = "{\"cmd\":\"stop\"}\n";

// One helper for the whole run, with the stand-in copied beside it as its engine.
struct HelperWithEngine {
  TemporaryDirectory folder;
  std::unique_ptr<NexgateProcess> helper;

  HelperWithEngine() {
    std::filesystem::copy_file(STAND_IN_ENGINE, folder / "engine");
    // As installed: the engine's own user can reach the program beside the helper.
    std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
    helper = std::make_unique<NexgateProcess>(folder.path());
    if (!helper->waitForSocket()) throw std::runtime_error("helper did not start: " + helper->log());
  }
};

HelperWithEngine& helperWithEngine() {
  static HelperWithEngine instance;
  return instance;
}

std::optional<std::string> ask(const std::filesystem::path& socket, std::string_view request) {
  Client client(socket);  // a fresh connection per call, as the client makes them
  return client.ask(request);
}

void startTimes(benchmark::State& state, bool killSwitch) {
  if (const std::string problem = engineProblem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  HelperWithEngine& setup = helperWithEngine();
  const std::filesystem::path socket = setup.helper->socketPath();
  const std::string request = startRequest(killSwitch);
  for (auto _ : state) {
    const std::optional<std::string> answer = ask(socket, request);
    state.PauseTiming();
    const bool started = answer && answer->starts_with("{\"ok\":true");
    const bool stopped = ask(socket, stopRequest).has_value();
    state.ResumeTiming();
    if (!started) {
      state.SkipWithError(("start failed: " + answer.value_or("no answer") + "\n" + setup.helper->log()).c_str());
      break;
    }
    if (!stopped) {
      state.SkipWithError("stop failed");
      break;
    }
  }
}

void BM_StartKillSwitchOff(benchmark::State& state) { startTimes(state, false); }
void BM_StartKillSwitchOn(benchmark::State& state) { startTimes(state, true); }

// The baseline: the stand-in engine launched directly until its interface exists,
// polled every millisecond.
void BM_StandInEngineUp(benchmark::State& state) {
  if (const std::string problem = engineProblem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  TemporaryDirectory folder;
  const std::string config = (folder / "config.json").string();
  nexgate::testing::writeFile(
      config, R"({"inbounds":[{"type":"tun","interface_name":"tun0","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"]}]})");
  std::vector<std::string> argumentTexts{STAND_IN_ENGINE, "run", "-c", config, "-D", folder.path().string()};
  std::vector<char*> arguments;
  for (std::string& argument : argumentTexts) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) {
      state.SkipWithError("could not launch the stand-in engine");
      break;
    }
    bool up = false;
    for (auto deadline = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < deadline;) {
      if ((up = interfaceExists("tun0"))) break;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = 0;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    state.PauseTiming();
    if (pid > 0) {
      ::kill(pid, SIGINT);
      ::waitpid(pid, nullptr, 0);
    }
    waitInterfaceGone("tun0");
    state.ResumeTiming();
    if (!up) {
      state.SkipWithError("the stand-in engine's interface did not come up");
      break;
    }
  }
  ::posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_StandInEngineUp)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartKillSwitchOff)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartKillSwitchOn)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- kill switch

// Policies of growing size: nodes and brand hosts, up to the largest a start
// may carry (512 nodes, 16 brand hosts); each brand host resolves to one IPv4
// and one IPv6 address.
struct PolicySize {
  int nodes;
  int brandHosts;
};
constexpr PolicySize policySizes[] = {{8, 1}, {64, 4}, {256, 8}, {512, 16}};

std::vector<IpAddress> allowList(const PolicySize& size) {
  std::vector<IpAddress> addresses;
  for (int node = 0; node < size.nodes; ++node) {
    addresses.push_back(*IpAddress::parse("198.18." + std::to_string(node / 250) + "." + std::to_string(node % 250 + 1)));
  }
  for (int host = 0; host < size.brandHosts; ++host) {
    addresses.push_back(*IpAddress::parse("203.0.113." + std::to_string(host + 1)));
    addresses.push_back(*IpAddress::parse("2001:db8:5::" + std::to_string(host + 1)));
  }
  return addresses;
}

const PolicySize& sizeOf(const benchmark::State& state) { return policySizes[state.range(0)]; }

void countRules(benchmark::State& state, const std::vector<IpAddress>& allowed) {
  const auto rules = nexgate::filterSet(allowed, false, nexgate::EngineProgram{});
  state.counters["nodes"] = sizeOf(state).nodes;
  state.counters["brand_hosts"] = sizeOf(state).brandHosts;
  state.counters["rules"] = static_cast<double>(rules.size());
  state.counters["nft_rules"] = static_cast<double>(nexgate::nftablesRules("tun-ks", rules).size());
}

// Builds the same script the nftables backend submits, and submits nothing.
class ScriptOnlyBackend final : public nexgate::FirewallBackend {
 public:
  nexgate::RuleIds openSet(const std::vector<nexgate::FilterRule>& rules) override {
    std::string script = nexgate::nftablesArmingScript("tun-ks", rules);
    benchmark::DoNotOptimize(script);
    return numbered(rules);
  }
  nexgate::RuleIds addRules(const std::vector<nexgate::FilterRule>& rules) override { return numbered(rules); }
  void deleteRules(const std::vector<std::uint64_t>&) override {}
  void closeSet() override {}

 private:
  nexgate::RuleIds numbered(const std::vector<nexgate::FilterRule>& rules) {
    nexgate::RuleIds ids;
    for (std::size_t rule = 0; rule < rules.size(); ++rule) ids.ids.push_back(++next_);
    return ids;
  }
  std::uint64_t next_ = 0;
};

void BM_ArmScriptOnly(benchmark::State& state) {
  const auto allowed = allowList(sizeOf(state));
  for (auto _ : state) {
    nexgate::FirewallArming arming =
        nexgate::armFirewall(allowed, false, std::make_unique<ScriptOnlyBackend>(), nexgate::EngineProgram{});
    benchmark::DoNotOptimize(arming);
  }
  countRules(state, allowed);
}

std::unique_ptr<nexgate::ArmedFirewall> armNftables(benchmark::State& state, const std::vector<IpAddress>& allowed) {
  nexgate::FirewallArming arming =
      nexgate::armFirewall(allowed, false, std::make_unique<nexgate::NftablesBackend>("tun-ks"), nexgate::EngineProgram{});
  if (!arming.firewall) {
    state.SkipWithError(("arming failed: " + (arming.failure ? arming.failure->message() : std::string("?"))).c_str());
  }
  return std::move(arming.firewall);
}

void BM_ArmNftables(benchmark::State& state) {
  if (!namespaceProblem.empty()) {
    state.SkipWithError(namespaceProblem.c_str());
    return;
  }
  const auto allowed = allowList(sizeOf(state));
  for (auto _ : state) {
    std::unique_ptr<nexgate::ArmedFirewall> firewall = armNftables(state, allowed);
    if (!firewall) break;
    state.PauseTiming();
    firewall->close();
    state.ResumeTiming();
  }
  countRules(state, allowed);
}

void BM_CloseNftables(benchmark::State& state) {
  if (!namespaceProblem.empty()) {
    state.SkipWithError(namespaceProblem.c_str());
    return;
  }
  const auto allowed = allowList(sizeOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<nexgate::ArmedFirewall> firewall = armNftables(state, allowed);
    state.ResumeTiming();
    if (!firewall) break;
    firewall->close();
  }
  countRules(state, allowed);
}

BENCHMARK(BM_ArmScriptOnly)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmNftables)->DenseRange(0, 3)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseNftables)->DenseRange(0, 3)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so every thread and child of the program shares the namespace.
  enterPrivateNetwork();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

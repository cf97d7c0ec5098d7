// Drives the real Nexgate with the stand-in engine in the namespaces of the
// tunnel fixture.
#include "helper/tests/tunnel_fixture.h"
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

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using namespace testing;  // the fixture, its addresses and helpers

TEST(NexgateTunnelDocument, IsAcceptedByTheValidator) {
  StartArgs args;
  args.mode = "global";
  args.killSwitch = true;
  args.nodes = {"198.51.100.10:8388"};
  args.brandHosts = {"api.orbiq.example", "edge.orbiq-cdn.example"};
  EXPECT_EQ(testing::detailOf(tunnelDocument(), args), "");
  args.mode = "rule";
  EXPECT_EQ(testing::detailOf(tunnelDocument(), args), "");
}

TEST_F(NexgateTunnel, GlobalKillSwitchAdmitsNodeAndLanButRefusesOthers) {
  NexgateProcess& helper = startHelper();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  EXPECT_EQ(started["result"]["kill_switch"], true) << started.dump();
  EXPECT_TRUE(tunnelInterfaceExists());
  EXPECT_NE(clientTables().find("tun-ks"), std::string::npos);

  EXPECT_EQ(probe(nodeAddress, nodePort), "ok");
  EXPECT_EQ(probe(blockedAddress, otherPort), "refused");
  EXPECT_EQ(probe(lanAddress, otherPort), "ok");
  EXPECT_EQ(probe(blockedV6Address, otherPort), "refused");
  EXPECT_EQ(probe(blockedMappedAddress, otherPort), "refused") << "a mapped address leaves as IPv4";
}

TEST_F(NexgateTunnel, BlockLanRefusesTheLocalNetworkButNotTheNode) {
  NexgateProcess& helper = startHelper();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, true)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  EXPECT_EQ(started["result"]["kill_switch"], true);

  EXPECT_EQ(probe(lanAddress, otherPort), "refused");
  EXPECT_EQ(probe(blockedAddress, otherPort), "refused");
  EXPECT_EQ(probe(nodeAddress, nodePort), "ok");
}

TEST_F(NexgateTunnel, TrafficIntoTheTunnelShowsInSentBytes) {
  NexgateProcess& helper = startHelper();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();

  auto before = parsed(client.ask("{\"cmd\":\"stats\"}\n"))["result"];
  ASSERT_TRUE(before["tx"].is_number_integer()) << before.dump();
  const std::int64_t txBefore = before["tx"].get<std::int64_t>();

  // 172.19.0.2 lies in tun0's /30, so the kernel routes it into the tunnel, which the kill switch permits.
  // The engine may still be giving tun0 its address when the start is answered: allow it a moment.
  const auto sendIntoTunnel = [this] {
    return inNamespace(client_->name(), [] { return testing::sendDatagrams("172.19.0.2", 9, 20, 1000); });
  };
  std::string sent = sendIntoTunnel();
  for (auto deadline = std::chrono::steady_clock::now() + 3s; sent != "ok" && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    sent = sendIntoTunnel();
  }
  ASSERT_EQ(sent, "ok");
  EXPECT_EQ(probe("172.19.0.2", 443), "timeout") << "a TCP connect into the tunnel is drained, not refused";

  nlohmann::json after;
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    after = parsed(client.ask("{\"cmd\":\"stats\"}\n"))["result"];
    if (after.value("tx", std::int64_t{0}) >= txBefore + 20 * 1000) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(after.value("tx", std::int64_t{0}), txBefore + 20 * 1000) << after.dump();
  EXPECT_GT(after.value("uptime_ms", std::int64_t{-1}), 0) << after.dump();
}

TEST_F(NexgateTunnel, EngineCrashKeepsBlockingUntilRestore) {
  // The engine inherits the helper's environment; it ends by itself a second after tun0 is up.
  NexgateProcess& helper = startHelper({"STAND_IN_EXIT_AFTER_MS=1000"});
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();

  auto status = waitForState(client, "failed", 10s);
  ASSERT_EQ(status.value("state", ""), "failed") << status.dump();
  EXPECT_EQ(status.value("error", ""), "engine_failed");
  EXPECT_EQ(status.value("detail", ""), "stand-in engine: tun0 up\nstand-in engine: exiting as asked");
  EXPECT_EQ(status["kill_switch"], true);
  EXPECT_FALSE(status.contains("since")) << status.dump();
  EXPECT_EQ(testing::readFile(helper.executable().parent_path() / "last-error.txt"),
            "engine_failed: " + status.value("detail", ""));

  EXPECT_EQ(probe(blockedAddress, otherPort), "refused") << "fail closed after the crash";
  EXPECT_EQ(probe(nodeAddress, nodePort), "ok");

  EXPECT_EQ(client.ask("{\"cmd\":\"restore-network\"}\n"),
            R"({"ok":true,"result":{"log":"removed packet filters\n"}})");
  EXPECT_EQ(probe(blockedAddress, otherPort), "ok");
  EXPECT_EQ(clientTables().find("tun-ks"), std::string::npos) << clientTables();
  EXPECT_EQ(client.ask("{\"cmd\":\"status\"}\n"),
            R"({"ok":true,"result":{"kill_switch":false,"state":"disconnected","supported":true}})");
}

TEST_F(NexgateTunnel, RestoreWhileRunningRemovesFiltersAndStopsTheEngine) {
  NexgateProcess& helper = startHelper();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();

  EXPECT_EQ(client.ask("{\"cmd\":\"restore-network\"}\n"),
            R"({"ok":true,"result":{"log":"removed packet filters\nstopped engine\n"}})");
  EXPECT_EQ(probe(blockedAddress, otherPort), "ok");
  EXPECT_EQ(clientTables().find("tun-ks"), std::string::npos) << clientTables();
  EXPECT_FALSE(tunnelInterfaceExists()) << "the engine that owned tun0 is gone";
  EXPECT_EQ(client.ask("{\"cmd\":\"restore-network\"}\n"), R"({"ok":true,"result":{"log":"network already clear"}})");
}

TEST_F(NexgateTunnel, RuleModeIgnoresTheKillSwitch) {
  NexgateProcess& helper = startHelper();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("rule", true, true)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  EXPECT_EQ(started["result"]["kill_switch"], false);
  EXPECT_TRUE(tunnelInterfaceExists());
  EXPECT_EQ(clientTables().find("tun-ks"), std::string::npos) << clientTables();
  EXPECT_EQ(probe(blockedAddress, otherPort), "ok");
  EXPECT_EQ(probe(lanAddress, otherPort), "ok");
}

TEST_F(NexgateTunnel, SecondStartReplacesTheEngineAndStaysConnected) {
  NexgateProcess& helper = startHelper();
  const auto engine = helper.executable().parent_path() / "engine";
  Client client(helper.socketPath());
  auto first = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(first["result"].value("state", ""), "connected") << first.dump() << "\n" << helper.log();
  const std::vector<pid_t> firstEngines = processesRunning(engine);
  ASSERT_EQ(firstEngines.size(), 1u);

  auto second = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(second["result"].value("state", ""), "connected") << second.dump() << "\n" << helper.log();
  std::this_thread::sleep_for(1s);  // room for a late exit report of the first engine

  auto status = parsed(client.ask("{\"cmd\":\"status\"}\n"))["result"];
  EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
  EXPECT_FALSE(status.contains("error")) << status.dump();
  const std::vector<pid_t> engines = processesRunning(engine);
  ASSERT_EQ(engines.size(), 1u) << "exactly one engine runs";
  EXPECT_NE(engines[0], firstEngines[0]);
  EXPECT_TRUE(tunnelInterfaceExists());
  EXPECT_EQ(probe(blockedAddress, otherPort), "refused");
  EXPECT_EQ(probe(nodeAddress, nodePort), "ok");
}

// The working folders in a helper's run folder (beside its endpoint).
std::vector<std::string> workingFolders(const std::filesystem::path& endpointFolder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(endpointFolder / "nexgate", error)) {
    if (entry.path().filename().string().rfind("tun-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; !condition();) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::filesystem::path socketIn(const std::filesystem::path& endpointFolder) {
  return endpointFolder / "xzh-611byrwiw088jyx45175";
}

TEST_F(NexgateTunnel, NextHelperRemovesWhatAKilledOneLeft) {
  NexgateProcess& helper = startHelper();
  const auto folder = helper.executable().parent_path();
  const auto engine = folder / "engine";
  {
    Client client(helper.socketPath());
    auto started = parsed(client.ask(startRequest("global", true, false)));
    ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  }
  // The stand-in reports "tun0 up" on its error output just after the start is
  // answered; written to a dead helper that line would end it by SIGPIPE.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
  ASSERT_EQ(helper.waitForExit(5s), 128 + SIGKILL);
  EXPECT_NE(clientTables().find("tun-ks"), std::string::npos) << "nftables outlives the process";
  EXPECT_EQ(probe(blockedAddress, otherPort), "refused");
  EXPECT_EQ(processesRunning(engine).size(), 1u) << "the engine, in its own session, outlives the helper";
  EXPECT_EQ(workingFolders(folder).size(), 1u) << "with the node passwords in it";

  NexgateProcess& next = startHelper({}, folder);
  // The killed helper's socket file is still there: wait until the new one answers.
  ASSERT_TRUE(waitFor([&] {
    return Client(socketIn(folder)).ask("{\"cmd\":\"status\"}\n") == testing::disconnectedStatus;
  })) << next.log();
  EXPECT_EQ(clientTables().find("tun-ks"), std::string::npos) << clientTables() << next.log();
  EXPECT_EQ(probe(blockedAddress, otherPort), "ok");
  EXPECT_TRUE(waitFor([&] { return processesRunning(engine).empty(); })) << next.log();
  EXPECT_TRUE(workingFolders(folder).empty()) << next.log();
  EXPECT_TRUE(waitFor([&] { return !tunnelInterfaceExists(); }));
}

TEST_F(NexgateTunnel, ASecondHelperLeavesTheRunningOneAlone) {
  NexgateProcess& helper = startHelper();
  const auto folder = helper.executable().parent_path();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();

  NexgateProcess& second = startHelper({}, folder);
  EXPECT_EQ(second.waitForExit(10s), 1) << "it cannot claim the endpoint, and says so\n" << second.log();
  EXPECT_NE(second.log().find("another helper is already running"), std::string::npos) << second.log();

  EXPECT_NE(clientTables().find("tun-ks"), std::string::npos) << "the running helper's kill switch stays armed";
  EXPECT_EQ(probe(blockedAddress, otherPort), "refused");
  auto status = parsed(client.ask("{\"cmd\":\"status\"}\n"))["result"];
  EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
  EXPECT_EQ(status["kill_switch"], true);
  EXPECT_EQ(processesRunning(folder / "engine").size(), 1u);
  EXPECT_EQ(workingFolders(folder).size(), 1u);
}

TEST_F(NexgateTunnel, AStopRefusesLaterStartsAndTheExitLeavesNothingBehind) {
  NexgateProcess& helper = startHelper();
  const auto folder = helper.executable().parent_path();
  Client client(helper.socketPath());
  auto started = parsed(client.ask(startRequest("global", true, false)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  Client early(helper.socketPath());  // connected before the stop
  // An answer shows it was accepted; a connection still in the backlog is reset by the stop.
  ASSERT_TRUE(early.ask("{\"cmd\":\"status\"}\n").has_value());

  ASSERT_EQ(::kill(helper.pid(), SIGTERM), 0);
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(helper.socketPath()); })) << helper.log();
  EXPECT_FALSE(Client(helper.socketPath()).connected()) << "the endpoint closes first";
  EXPECT_EQ(early.ask(startRequest("global", true, false)),
            R"({"ok":false,"error":"engine_failed","detail":"helper is stopping"})");
  EXPECT_EQ(early.ask("{\"cmd\":\"status\"}\n"),
            R"({"ok":true,"result":{"kill_switch":false,"state":"disconnected","supported":true}})");
  EXPECT_EQ(clientTables().find("tun-ks"), std::string::npos) << clientTables();
  EXPECT_TRUE(waitFor([&] { return processesRunning(folder / "engine").empty(); }));
  EXPECT_FALSE(tunnelInterfaceExists());
  EXPECT_TRUE(workingFolders(folder).empty());

  ASSERT_EQ(::kill(helper.pid(), SIGINT), 0);
  EXPECT_EQ(helper.waitForExit(10s), 128 + SIGINT);
}

TEST_F(NexgateTunnel, TwoQuickSignalsStillStopEverythingBeforeTheExit) {
  NexgateProcess& helper = startHelper();
  const auto folder = helper.executable().parent_path();
  {
    Client client(helper.socketPath());
    auto started = parsed(client.ask(startRequest("global", true, false)));
    ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  }
  ASSERT_EQ(::kill(helper.pid(), SIGTERM), 0);
  ASSERT_EQ(::kill(helper.pid(), SIGINT), 0);
  ASSERT_TRUE(helper.waitForExit(15s).has_value()) << helper.log();
  EXPECT_EQ(clientTables().find("tun-ks"), std::string::npos) << clientTables() << helper.log();
  EXPECT_EQ(probe(blockedAddress, otherPort), "ok");
  EXPECT_TRUE(processesRunning(folder / "engine").empty());
  EXPECT_FALSE(tunnelInterfaceExists());
  EXPECT_TRUE(workingFolders(folder).empty());
}

TEST_F(NexgateTunnel, TheEngineGetsOnlyTheValidatedDocumentAndNoDescriptorOfTheHelper) {
  NexgateProcess& helper = startHelper();
  const auto folder = helper.executable().parent_path();
  Client client(helper.socketPath());
  // An earlier "log" member carries what the validator never looked at.
  const std::string smuggling = R"({"log":{"output":"/etc/smuggled.log"},)" + tunnelDocument().substr(1);
  auto started = parsed(client.ask(startRequest("global", true, false, smuggling)));
  ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper.log();
  const std::vector<pid_t> engines = processesRunning(folder / "engine");
  ASSERT_EQ(engines.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(engines[0]);

  const std::string config = testing::readFile(std::filesystem::path(proc) / "cwd" / "config.json");
  EXPECT_EQ(config.find("smuggled"), std::string::npos) << config;
  EXPECT_EQ(nlohmann::json::parse(config)["log"], (nlohmann::json{{"level", "warn"}, {"timestamp", true}}));

  // The helper holds libnftables' netlink socket while armed; the engine must not.
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    EXPECT_EQ(target.rfind("socket:", 0), std::string::npos) << entry.path() << " -> " << target;
  }
}

TEST_F(NexgateTunnel, WithTheKillSwitchOnlyATunDeviceIsOpened) {
  NexgateProcess& helper = startHelper();
  Client client(helper.socketPath());
  // The name pattern allows any interface name, such as this existing veth.
  nlohmann::json document = nlohmann::json::parse(tunnelDocument());
  document["inbounds"][0]["interface_name"] = clientEnd_;
  auto started = parsed(client.ask(startRequest("global", true, false, document.dump())));
  EXPECT_EQ(started.value("ok", true), false) << started.dump();
  EXPECT_EQ(started.value("error", ""), "tun_failed") << started.dump();
  EXPECT_EQ(probe(blockedAddress, otherPort), "refused") << "the veth was never opened";
  EXPECT_EQ(probe(nodeAddress, nodePort), "ok");
}

}  // namespace
}  // namespace nexgate

// The client core against the real helper: connecting in both modes, the
// statistics, configuration changes and node failover, each through Nexgate,
// the stand-in engine and nftables inside network namespaces.
#include "client/connection/tests/tunnel_end_to_end_fixture.h"

#include "client/connection/node_health.h"
#include "client/testing/event_log_lines.h"
#include "common/base64.h"
#include "common/sha256.h"
#include "helper/tests/test_support.h"

#include <map>
#include <set>

namespace orbiq::connection::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::eventLogHas;
using testing_support::runTask;
using testing_support::spinEventLoop;
using testing_support::waitUntil;

// Each rule set the engine was given: its tag and the SHA-256 of the file it reads.
std::map<std::string, std::string> engineRuleSets(const json& config) {
  std::map<std::string, std::string> found;
  const json route = config.value("route", json::object());
  for (const json& ruleSet : route.value("rule_set", json::array())) {
    found[ruleSet.value("tag", "")] = sha256Hex(nexgate::testing::readFile(ruleSet.value("path", "")));
  }
  return found;
}

TEST_F(TunnelEndToEnd, RuleModeHandsTheEngineOnlyRuleSetsThatMatchTheirHash) {
  constexpr char geositeBytes[] = "geosite rules of the end-to-end run\n\0\1\2";  // binary, as rule sets are
  const std::string geosite(geositeBytes, sizeof geositeBytes - 1);
  const std::string geoip = "geoip rules of the end-to-end run\n";
  // The server announces a hash its geosite bytes do not have.
  account_->dev("POST", "/__dev/rule_sets",
                {{"tag", "geosite-cn"}, {"content_base64", base64Encode(geosite)}, {"published_sha256", std::string(64, 'a')}});
  account_->dev("POST", "/__dev/rule_sets", {{"tag", "geoip-cn"}, {"content_base64", base64Encode(geoip)}});
  ASSERT_EQ(stack_->connect(), "");
  EXPECT_TRUE(stack_->controller().rulesUnavailable());
  std::optional<json> config = stack_->engineConfig();
  ASSERT_TRUE(config) << stack_->helperLog();
  EXPECT_TRUE(engineRuleSets(*config).empty()) << config->dump();

  // Announced as served: both go to the helper, which writes them for the engine.
  account_->dev("POST", "/__dev/rule_sets", {{"tag", "geosite-cn"}, {"content_base64", base64Encode(geosite)}});
  runTask(stack_->controller().disconnect());
  ASSERT_EQ(stack_->connect(), "");
  EXPECT_FALSE(stack_->controller().rulesUnavailable());
  EXPECT_EQ(helperStatus().value("state", ""), "connected");
  config = stack_->engineConfig();
  ASSERT_TRUE(config) << stack_->helperLog();
  EXPECT_EQ(engineRuleSets(*config),
            (std::map<std::string, std::string>{{"geoip-cn", sha256Hex(geoip)}, {"geosite-cn", sha256Hex(geosite)}}));
}

TEST_F(TunnelEndToEnd, RuleSetsTooLargeForOneStartLineAreLeftOutAndTheTunnelStillComesUp) {
  // Each within the download bound, together more than the helper reads in one line once in Base64.
  const std::string geosite(10u << 20, 's');
  const std::string geoip(10u << 20, 'i');
  account_->dev("POST", "/__dev/rule_sets", {{"tag", "geosite-cn"}, {"content_base64", base64Encode(geosite)}});
  account_->dev("POST", "/__dev/rule_sets", {{"tag", "geoip-cn"}, {"content_base64", base64Encode(geoip)}});
  ASSERT_EQ(stack_->connect(), "");
  EXPECT_TRUE(stack_->controller().rulesUnavailable());
  EXPECT_TRUE(eventLogHas("rule sets too large for the helper"));
  const std::optional<json> config = stack_->engineConfig();
  ASSERT_TRUE(config) << stack_->helperLog();
  EXPECT_TRUE(engineRuleSets(*config).empty()) << config->dump();
}

// A node stands in for one the health monitor probes every few seconds for
// hours: it answers every connect, not only as many as a listen queue holds.
TEST(TunnelNetworkNodes, AnswerMoreConnectsThanAListenQueueHolds) {
  if (const std::string reason = TunnelNetwork::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  TunnelNetwork network;
  ASSERT_EQ(network.setUp(1), "");
  for (int connect = 0; connect < 300; ++connect) {
    ASSERT_EQ(network.probe(TunnelNetwork::nodeAddress(0), TunnelNetwork::nodePort), "ok") << "connect " << connect;
  }
}

TEST_F(TunnelEndToEnd, GlobalModeWithTheKillSwitchAdmitsOnlyTheNodesUntilTheDisconnect) {
  stack_->globalWithKillSwitch();
  ASSERT_EQ(stack_->connect(), "");
  const json status = helperStatus();
  EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
  EXPECT_EQ(status.value("kill_switch", false), true) << status.dump();
  EXPECT_NE(network_.clientTables().find("tun-ks"), std::string::npos) << network_.clientTables();
  EXPECT_EQ(probeBlocked(), "refused");
  for (std::size_t index = 0; index < nodeCount; ++index) {
    EXPECT_EQ(network_.probe(TunnelNetwork::nodeAddress(index), TunnelNetwork::nodePort), "ok") << index;
  }
  EXPECT_EQ(stack_->engineNodes(), (std::vector<std::string>{nodeEndpoint(0), nodeEndpoint(1), nodeEndpoint(2)}));

  runTask(stack_->controller().disconnect());
  EXPECT_EQ(stack_->controller().state(), TunnelState::disconnected);
  EXPECT_EQ(network_.clientTables().find("tun-ks"), std::string::npos) << network_.clientTables();
  EXPECT_EQ(probeBlocked(), "ok");
  EXPECT_TRUE(stack_->engines().empty());
}

TEST_F(TunnelEndToEnd, StatisticsFollowTheTrafficThroughTheTunnel) {
  stack_->globalWithKillSwitch();
  ASSERT_EQ(stack_->connect(), "");
  TunnelController& controller = stack_->controller();
  // One statistics tick, fired and waited for: a tick still on its way would
  // otherwise land between the samples compared below.
  int samples = 0;
  const QObject listening;
  QObject::connect(&controller, &TunnelController::changed, &listening, [&samples] { ++samples; });
  const auto sample = [&] {
    const int before = samples;
    stack_->fire(TunnelStack::statistics);
    return waitUntil([&] { return samples > before; }, 5s, 5ms);
  };
  // The helper counts uptime in whole milliseconds: a tick in the start's own
  // millisecond reads zero, so ticks are taken until one reads more.
  ASSERT_TRUE(waitUntil([&] { return sample() && controller.statistics().uptime > 0ms; }, 5s, 20ms));
  const TrafficStats before = controller.statistics();
  const auto sampledAt = std::chrono::steady_clock::now();

  // The stand-in answers each datagram with its mirror image: bytes both ways.
  constexpr int datagrams = 20;
  constexpr std::size_t size = 1000;
  constexpr std::int64_t volume = datagrams * static_cast<std::int64_t>(size);
  std::string sent = network_.sendIntoTunnel(datagrams, size);
  // The engine may still be giving its interface the address when the start is answered.
  for (auto deadline = std::chrono::steady_clock::now() + 3s; sent != "ok" && std::chrono::steady_clock::now() < deadline;) {
    spinEventLoop(50ms);
    sent = network_.sendIntoTunnel(datagrams, size);
  }
  ASSERT_EQ(sent, "ok");
  const auto arrived = [&] {
    const TrafficStats counted = runTask(stack_->helper().stats());
    return counted.tx >= before.tx + volume && counted.rx >= before.rx + volume;
  };
  ASSERT_TRUE(waitUntil(arrived, 5s, 50ms)) << "the helper never counted the traffic";

  // Rates need samples further apart than a burst of ticks: a whole period, as the timer keeps.
  spinEventLoop(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  ConnectedTimers::statisticsPeriod - (std::chrono::steady_clock::now() - sampledAt))));
  ASSERT_TRUE(sample());
  const TrafficStats& after = controller.statistics();
  EXPECT_GE(after.tx - before.tx, volume);
  EXPECT_GE(after.rx - before.rx, volume);
  EXPECT_GT(after.upRate, 0);
  EXPECT_GT(after.downRate, 0);
  EXPECT_GT(after.uptime, before.uptime);
}

TEST_F(TunnelEndToEnd, NodesThatGoDarkAreLeftOutAfterTheSecondMissedProbe) {
  ASSERT_EQ(stack_->connect(), "");
  TunnelController& controller = stack_->controller();
  const std::vector<pid_t> first = stack_->engines();
  ASSERT_EQ(first.size(), 1u);
  // One refuses connects, the other stops answering at all.
  network_.closeListener(TunnelNetwork::nodeAddress(1));
  ASSERT_TRUE(network_.removeAddress(TunnelNetwork::nodeAddress(2)));

  stack_->fire(TunnelStack::health);
  stack_->settle();
  EXPECT_FALSE(isNodeDown(controller.nodeHealth(), "n2"));
  EXPECT_FALSE(isNodeDown(controller.nodeHealth(), "n3"));
  EXPECT_EQ(stack_->engines(), first) << "one missed probe rebuilds nothing";

  stack_->fire(TunnelStack::health);
  stack_->settle();
  ASSERT_TRUE(stack_->waitConnected()) << stack_->failureText();
  EXPECT_TRUE(isNodeDown(controller.nodeHealth(), "n2"));
  EXPECT_TRUE(isNodeDown(controller.nodeHealth(), "n3"));
  EXPECT_FALSE(isNodeDown(controller.nodeHealth(), "n1"));
  EXPECT_EQ(controller.excludedNodes(), (std::set<std::string>{"n2", "n3"}));
  EXPECT_TRUE(eventLogHas("node failover: 2 down, reloading"));
  const std::vector<pid_t> rebuilt = stack_->engines();
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_NE(rebuilt, first);
  EXPECT_EQ(stack_->engineNodes(), std::vector<std::string>{nodeEndpoint(0)});
  EXPECT_EQ(helperStatus().value("state", ""), "connected");
}

TEST_F(TunnelEndToEnd, AHealthTickOverAHundredDeadNodesEndsWithinOneProbesTime) {
  // One node answers; ninety-nine addresses on the server's link have no host,
  // so each of their probes waits out the helper's whole measurement.
  std::vector<std::string> servers{TunnelNetwork::nodeAddress(0)};
  for (int host = 100; host < 199; ++host) servers.push_back("198.51.100." + std::to_string(host));
  account_->serveNodes(servers, TunnelNetwork::nodePort);
  ASSERT_EQ(stack_->connect(), "");
  TunnelController& controller = stack_->controller();

  const auto started = std::chrono::steady_clock::now();
  stack_->fire(TunnelStack::health);
  ASSERT_TRUE(controller.healthMonitor().tickRunning());
  ASSERT_TRUE(waitUntil([&] { return !controller.healthMonitor().tickRunning(); }, 30s));
  const auto took = std::chrono::steady_clock::now() - started;
  // Twelve probes at a time, nine waves of 1.5 s, if each counted from its place.
  EXPECT_LT(took, HealthMonitor::tickProbeTimeout + HelperPipeClient::latencyMargin + 1500ms);
  const NodeHealthMap& health = controller.nodeHealth();
  ASSERT_EQ(health.size(), servers.size());
  EXPECT_TRUE(health.at("n1").latencyMs.has_value()) << "the live node answered";
  EXPECT_EQ(health.at("n100").failures, 1);
  stack_->settle();
}

TEST_F(TunnelEndToEnd, AConfigurationChangedOnTheControlPlaneReloadsTheRunningTunnel) {
  ASSERT_EQ(stack_->connect(), "");
  TunnelController& controller = stack_->controller();
  const std::optional<std::string> version = controller.connectedVersion();
  const std::vector<pid_t> first = stack_->engines();

  // Nothing changed: the scheduled refresh is answered 304 and the engine stays.
  stack_->refreshConfigurationOnSchedule();
  stack_->settle();
  EXPECT_EQ(controller.connectedVersion(), version);
  EXPECT_EQ(stack_->engines(), first);

  ASSERT_EQ(network_.addNode(TunnelNetwork::nodeAddress(3)), "");
  account_->serveNodes({TunnelNetwork::nodeAddress(0), TunnelNetwork::nodeAddress(3)}, TunnelNetwork::nodePort);
  stack_->refreshConfigurationOnSchedule();
  stack_->settle();
  ASSERT_TRUE(stack_->waitConnected()) << stack_->failureText();
  EXPECT_NE(controller.connectedVersion(), version);
  EXPECT_EQ(controller.connectedVersion(), stack_->configs().config()->version);
  EXPECT_TRUE(eventLogHas("config changed while connected, hot reload"));
  EXPECT_NE(stack_->engines(), first);
  EXPECT_EQ(stack_->engineNodes(), (std::vector<std::string>{nodeEndpoint(0), nodeEndpoint(3)}));
}

}  // namespace
}  // namespace orbiq::connection::testing

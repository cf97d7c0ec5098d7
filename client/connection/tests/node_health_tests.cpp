#include "client/connection/node_health.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

using Latency = std::optional<std::int64_t>;
const auto now = std::chrono::system_clock::now();

std::vector<Node> nodesNamed(std::initializer_list<const char*> ids) {
  std::vector<Node> nodes;
  for (const char* id : ids) {
    Node node;
    node.id = id;
    nodes.push_back(node);
  }
  return nodes;
}

TEST(NodeHealth, DownAfterTwoMissesUpAfterOneAnswer) {
  NodeHealthMap health;
  const auto nodes = nodesNamed({"a"});
  EXPECT_FALSE(isNodeDown(health, "a")) << "never probed is up";
  struct Step {
    Latency latency;
    bool down;
    bool newlyDown;
  } steps[] = {{Latency(30), false, false}, {std::nullopt, false, false}, {std::nullopt, true, true},
               {std::nullopt, true, false}, {Latency(40), false, false}};
  for (std::size_t index = 0; index < std::size(steps); ++index) {
    const ProbeRound round = recordProbeRound(health, nodes, {steps[index].latency}, now);
    EXPECT_EQ(isNodeDown(health, "a"), steps[index].down) << "step " << index;
    EXPECT_EQ(round.newlyDown.size(), steps[index].newlyDown ? 1u : 0u) << "step " << index;
  }
  EXPECT_EQ(health["a"].latencyMs, 40);
  EXPECT_EQ(health["a"].checkedAt, now);
}

TEST(NodeHealth, DecisionsAfterARound) {
  const auto nodes = nodesNamed({"n1", "n2", "n3", "n4", "n5"});
  const std::vector<Latency> twoSilent{Latency(10), std::nullopt, Latency(12), std::nullopt, Latency(9)};
  struct Case {
    const char* name;
    bool chosenByUser;
    int rounds;  // of the same answers
    std::vector<Latency> latencies;
    HealthDecision::Action action;
    std::set<std::string> excluded;
    std::string logLine;
  } cases[] = {
      {"one miss is not down", false, 1, twoSilent, HealthDecision::Action::nothing, {}, ""},
      {"two down under automatic selection", false, 2, twoSilent, HealthDecision::Action::failover, {"n2", "n4"},
       "node failover: 2 down, reloading"},
      {"a chosen node: health only", true, 2, twoSilent, HealthDecision::Action::nothing, {}, ""},
      {"already down and staying down", false, 3, twoSilent, HealthDecision::Action::nothing, {}, ""},
      {"every node down", false, 2, std::vector<Latency>(5), HealthDecision::Action::refreshEverything, {},
       "all nodes unreachable"},
  };
  for (const auto& testCase : cases) {
    NodeHealthMap health;
    ProbeRound round;
    for (int index = 0; index < testCase.rounds; ++index) round = recordProbeRound(health, nodes, testCase.latencies, now);
    const HealthDecision decision = decideAfterRound(round, nodes, health, testCase.chosenByUser);
    EXPECT_EQ(decision.action, testCase.action) << testCase.name;
    EXPECT_EQ(decision.excluded, testCase.excluded) << testCase.name;
    EXPECT_EQ(decision.logLine, testCase.logLine) << testCase.name;
  }
}

TEST(NodeHealth, AMeasurementLeavesTheFailureCount) {
  NodeHealthMap health;
  const auto nodes = nodesNamed({"a"});
  recordProbeRound(health, nodes, {std::nullopt}, now);
  recordProbeRound(health, nodes, {std::nullopt}, now);
  recordMeasurement(health, "a", 25, now);
  EXPECT_TRUE(isNodeDown(health, "a"));
  EXPECT_EQ(health["a"].latencyMs, 25);
  recordMeasurement(health, "b", std::nullopt, now);
  EXPECT_FALSE(health["b"].latencyMs);
}

}  // namespace
}  // namespace orbiq::connection

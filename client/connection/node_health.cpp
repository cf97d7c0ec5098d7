#include "client/connection/node_health.h"

namespace orbiq::connection {

bool isNodeDown(const NodeHealthMap& health, const std::string& nodeId) {
  const auto found = health.find(nodeId);
  return found != health.end() && found->second.isDown();
}

ProbeRound recordProbeRound(NodeHealthMap& health, const std::vector<Node>& nodes,
                            const std::vector<std::optional<std::int64_t>>& latencies,
                            std::chrono::system_clock::time_point now) {
  ProbeRound round;
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    NodeHealth& record = health[nodes[index].id];
    const bool wasUp = !record.isDown();
    record.checkedAt = now;
    const std::optional<std::int64_t> latency = index < latencies.size() ? latencies[index] : std::nullopt;
    if (latency) {
      record.failures = 0;
      record.latencyMs = latency;
    } else {
      ++record.failures;
    }
    if (!record.isDown()) ++round.answering;
    if (wasUp && record.isDown()) round.newlyDown.push_back(nodes[index].id);
  }
  return round;
}

HealthDecision decideAfterRound(const ProbeRound& round, const std::vector<Node>& nodes, const NodeHealthMap& health,
                                bool nodeChosenByUser) {
  HealthDecision decision;
  if (round.answering == 0) {
    decision.action = HealthDecision::Action::refreshEverything;
    decision.logLine = "all nodes unreachable";
    return decision;
  }
  if (nodeChosenByUser || round.newlyDown.empty()) return decision;
  decision.action = HealthDecision::Action::failover;
  for (const Node& node : nodes) {
    if (isNodeDown(health, node.id)) decision.excluded.insert(node.id);
  }
  decision.logLine = "node failover: " + std::to_string(round.newlyDown.size()) + " down, reloading";
  return decision;
}

void recordMeasurement(NodeHealthMap& health, const std::string& nodeId, std::optional<std::int64_t> latencyMs,
                       std::chrono::system_clock::time_point now) {
  NodeHealth& record = health[nodeId];
  record.latencyMs = latencyMs;
  record.checkedAt = now;
}

}  // namespace orbiq::connection

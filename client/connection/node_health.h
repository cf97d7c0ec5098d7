#pragma once

#include "client/connection/client_config.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orbiq::connection {

// What the probes from outside the tunnel know of one node.
struct NodeHealth {
  static constexpr int downAfterFailures = 2;

  std::optional<std::int64_t> latencyMs;  // of the last successful probe
  int failures = 0;                       // consecutive failed probes of the health tick
  std::optional<std::chrono::system_clock::time_point> checkedAt;

  bool isDown() const { return failures >= downAfterFailures; }
};

// By node id; never cleared while the application runs.
using NodeHealthMap = std::map<std::string, NodeHealth>;

// A node never probed is up.
bool isNodeDown(const NodeHealthMap& health, const std::string& nodeId);

// One health tick's probes, in node order (none: no answer).
struct ProbeRound {
  int answering = 0;
  std::vector<std::string> newlyDown;  // up before this round, down after it
};

ProbeRound recordProbeRound(NodeHealthMap& health, const std::vector<Node>& nodes,
                            const std::vector<std::optional<std::int64_t>>& latencies,
                            std::chrono::system_clock::time_point now);

// What the health tick does after recording a round.
struct HealthDecision {
  enum class Action { nothing, refreshEverything, failover };
  Action action = Action::nothing;
  std::set<std::string> excluded;  // for a failover: every configuration node that is down
  std::string logLine;             // under "tunnel"; empty for nothing
};

// No node answering: refresh configuration and account, leave the tunnel.
// Automatic selection and a newly down node: rebuild without the down nodes.
// A node the user chose: health is only recorded.
HealthDecision decideAfterRound(const ProbeRound& round, const std::vector<Node>& nodes, const NodeHealthMap& health,
                                bool nodeChosenByUser);

// The node picker's latency test: the latency and time, failures untouched.
void recordMeasurement(NodeHealthMap& health, const std::string& nodeId, std::optional<std::int64_t> latencyMs,
                       std::chrono::system_clock::time_point now);

}  // namespace orbiq::connection

#pragma once

#include "client/connection/client_config.h"
#include "client/connection/node_health.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::connection {

// One node group as the picker lists it.
struct NodeSection {
  std::string groupId;
  std::string header;  // empty: no header above the group's card
  std::vector<Node> nodes;
};

// Groups by "group_id" in the order of their first node, nodes in
// configuration order. Headers only when there is more than one group: the
// group's name from "groups", when it has one.
std::vector<NodeSection> nodeSections(const ClientConfig& config);

// The node the stored "node_sel" picks, or none for automatic selection: an
// empty id, or one that names no node of the configuration, selects
// automatically as it does for the tunnel's build.
std::optional<std::string> effectiveSelection(const std::optional<std::string>& stored, const std::vector<Node>& nodes);

// Whether choosing `requested` (none: automatic) changes the stored "node_sel".
bool selectionChanges(const std::optional<std::string>& stored, const std::optional<std::string>& requested);

// The code a node's flag badge draws: its "flag", or its "region" when "flag" is empty.
std::string flagSource(const Node& node);

enum class LatencyBand { untested, good, fair, poor };

struct LatencyBadge {
  std::string text;
  LatencyBand band = LatencyBand::untested;
};

// "—" before any measurement, "超时" when the last one had no answer, else
// "N ms": good below 150, fair below 400, poor from 400.
LatencyBadge latencyBadge(const NodeHealth* health);
// The theme colour the latency shows in: "success", "warning", "danger"; empty
// for untested (the secondary text colour). Each theme picks its own shade.
std::string_view latencyTone(LatencyBand band);

// The latency test can start when none runs and there is a node to measure.
bool latencyTestEnabled(bool testing, std::size_t nodeCount);

}  // namespace orbiq::connection

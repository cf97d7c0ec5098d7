#include "client/connection/node_picker_rules.h"

#include <algorithm>

namespace orbiq::connection {

std::vector<NodeSection> nodeSections(const ClientConfig& config) {
  std::vector<NodeSection> sections;
  for (const Node& node : config.nodes) {
    auto section = std::find_if(sections.begin(), sections.end(),
                                [&](const NodeSection& known) { return known.groupId == node.groupId; });
    if (section == sections.end()) {
      sections.push_back(NodeSection{node.groupId, {}, {}});
      section = std::prev(sections.end());
    }
    section->nodes.push_back(node);
  }
  if (sections.size() < 2) return sections;
  for (NodeSection& section : sections) {
    const auto group = std::find_if(config.groups.begin(), config.groups.end(),
                                    [&](const NodeGroup& known) { return known.id == section.groupId; });
    if (group != config.groups.end()) section.header = group->name;
  }
  return sections;
}

std::optional<std::string> effectiveSelection(const std::optional<std::string>& stored,
                                              const std::vector<Node>& nodes) {
  if (!stored || stored->empty()) return std::nullopt;
  const bool named = std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) { return node.id == *stored; });
  return named ? stored : std::nullopt;
}

bool selectionChanges(const std::optional<std::string>& stored, const std::optional<std::string>& requested) {
  return stored != requested;
}

std::string flagSource(const Node& node) { return node.flag.empty() ? node.region : node.flag; }

LatencyBadge latencyBadge(const NodeHealth* health) {
  if (health == nullptr || !health->checkedAt) return {"—", LatencyBand::untested};
  if (!health->latencyMs) return {"超时", LatencyBand::poor};
  const std::int64_t latency = *health->latencyMs;
  const LatencyBand band = latency < 150 ? LatencyBand::good : latency < 400 ? LatencyBand::fair : LatencyBand::poor;
  return {std::to_string(latency) + " ms", band};
}

std::string_view latencyTone(LatencyBand band) {
  switch (band) {
    case LatencyBand::untested: return "";
    case LatencyBand::good: return "success";
    case LatencyBand::fair: return "warning";
    case LatencyBand::poor: return "danger";
  }
  return "";
}

bool latencyTestEnabled(bool testing, std::size_t nodeCount) { return !testing && nodeCount > 0; }

}  // namespace orbiq::connection

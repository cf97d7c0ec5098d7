#include "client/connection/node_picker_rules.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

using nlohmann::json;

json node(const std::string& id, const std::string& group) { return {{"id", id}, {"name", id}, {"group_id", group}}; }

std::vector<std::string> ids(const NodeSection& section) {
  std::vector<std::string> found;
  for (const Node& node : section.nodes) found.push_back(node.id);
  return found;
}

TEST(NodePickerRules, GroupsInTheOrderOfTheirFirstNodeWithHeadersOnlyForSeveralNamedGroups) {
  struct Expected {
    std::string groupId;
    std::string header;
    std::vector<std::string> nodes;
  };
  struct Case {
    const char* name;
    json document;
    std::vector<Expected> sections;
  } cases[] = {
      {"no nodes", {{"groups", {{{"id", "a"}, {"name", "亚洲"}}}}}, {}},
      {"one group: no header",
       {{"nodes", {node("n1", "a"), node("n2", "a")}}, {"groups", {{{"id", "a"}, {"name", "亚洲"}}}}},
       {{"a", "", {"n1", "n2"}}}},
      {"interleaved groups keep first-node order",
       {{"nodes", {node("n1", "b"), node("n2", "a"), node("n3", "b")}},
        {"groups", {{{"id", "a"}, {"name", "亚洲"}}, {{"id", "b"}, {"name", "美洲"}}}}},
       {{"b", "美洲", {"n1", "n3"}}, {"a", "亚洲", {"n2"}}}},
      {"a group missing from groups has no header",
       {{"nodes", {node("n1", "a"), node("n2", "x")}}, {"groups", {{{"id", "a"}, {"name", "亚洲"}}}}},
       {{"a", "亚洲", {"n1"}}, {"x", "", {"n2"}}}},
      {"an empty name and nodes without a group",
       {{"nodes", {node("n1", ""), node("n2", "a")}}, {"groups", {{{"id", "a"}, {"name", ""}}}}},
       {{"", "", {"n1"}}, {"a", "", {"n2"}}}},
      {"a repeated group id takes its first name",
       {{"nodes", {node("n1", "a"), node("n2", "b")}},
        {"groups", {{{"id", "a"}, {"name", "一"}}, {{"id", "a"}, {"name", "二"}}, {{"id", "b"}, {"name", "三"}}}}},
       {{"a", "一", {"n1"}}, {"b", "三", {"n2"}}}},
  };
  for (const auto& testCase : cases) {
    const auto sections = nodeSections(ClientConfig::parse(testCase.document));
    ASSERT_EQ(sections.size(), testCase.sections.size()) << testCase.name;
    for (std::size_t index = 0; index < sections.size(); ++index) {
      EXPECT_EQ(sections[index].groupId, testCase.sections[index].groupId) << testCase.name;
      EXPECT_EQ(sections[index].header, testCase.sections[index].header) << testCase.name;
      EXPECT_EQ(ids(sections[index]), testCase.sections[index].nodes) << testCase.name;
    }
  }
}

TEST(NodePickerRules, SelectionNamesANodeOrIsAutomatic) {
  const std::vector<Node> nodes = ClientConfig::parse({{"nodes", {node("n1", ""), node("n2", "")}}}).nodes;
  using Stored = std::optional<std::string>;
  struct Case {
    Stored stored;
    Stored effective;
  } cases[] = {{std::nullopt, std::nullopt}, {"n2", "n2"}, {"gone", std::nullopt}, {"", std::nullopt}};
  for (const auto& testCase : cases) {
    EXPECT_EQ(effectiveSelection(testCase.stored, nodes), testCase.effective) << testCase.stored.value_or("(none)");
  }
  EXPECT_EQ(effectiveSelection("n1", {}), std::nullopt) << "no configuration nodes";

  EXPECT_FALSE(selectionChanges("n1", "n1"));
  EXPECT_FALSE(selectionChanges(std::nullopt, std::nullopt));
  EXPECT_TRUE(selectionChanges("n1", "n2"));
  EXPECT_TRUE(selectionChanges("n1", std::nullopt));
  EXPECT_TRUE(selectionChanges(std::nullopt, "n1"));
  EXPECT_TRUE(selectionChanges("gone", std::nullopt)) << "a stale choice is removed";
}

TEST(NodePickerRules, FlagComesFromFlagThenRegion) {
  Node node;
  node.region = "JP";
  EXPECT_EQ(flagSource(node), "JP");
  node.flag = "hk";
  EXPECT_EQ(flagSource(node), "hk");
}

TEST(NodePickerRules, LatencyBadgeTextAndBand) {
  const auto now = std::chrono::system_clock::now();
  auto measured = [&](std::optional<std::int64_t> latency) {
    NodeHealth health;
    health.latencyMs = latency;
    health.checkedAt = now;
    return health;
  };
  NodeHealth neverChecked;
  neverChecked.latencyMs = 80;  // a latency without a check time still counts as untested
  struct Case {
    std::optional<NodeHealth> health;
    std::string text;
    LatencyBand band;
    std::string_view tone;
  } cases[] = {
      {std::nullopt, "—", LatencyBand::untested, ""},
      {neverChecked, "—", LatencyBand::untested, ""},
      {measured(std::nullopt), "超时", LatencyBand::poor, "danger"},
      {measured(0), "0 ms", LatencyBand::good, "success"},
      {measured(149), "149 ms", LatencyBand::good, "success"},
      {measured(150), "150 ms", LatencyBand::fair, "warning"},
      {measured(399), "399 ms", LatencyBand::fair, "warning"},
      {measured(400), "400 ms", LatencyBand::poor, "danger"},
      {measured(3000), "3000 ms", LatencyBand::poor, "danger"},
  };
  for (const auto& testCase : cases) {
    const LatencyBadge badge = latencyBadge(testCase.health ? &*testCase.health : nullptr);
    EXPECT_EQ(badge.text, testCase.text);
    EXPECT_EQ(badge.band, testCase.band) << testCase.text;
    EXPECT_EQ(latencyTone(badge.band), testCase.tone) << testCase.text;
  }
}

TEST(NodePickerRules, LatencyTestNeedsANodeAndNoTestRunning) {
  EXPECT_TRUE(latencyTestEnabled(false, 1));
  EXPECT_FALSE(latencyTestEnabled(true, 3));
  EXPECT_FALSE(latencyTestEnabled(false, 0));
}

}  // namespace
}  // namespace orbiq::connection

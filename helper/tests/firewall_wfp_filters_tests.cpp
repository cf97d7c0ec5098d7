#include "helper/tests/ip_literal.h"
#include "helper/firewall/filter_policy.h"
#include "helper/platform/wfp_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace nexgate {
namespace {

using orbiq::IpAddress;

using nexgate::testing::ipLiteral;

constexpr const char* enginePath = R"(C:\Program Files\Orbiq\engine.exe)";

WfpFilter block(WfpLayer layer) { return {"tun-block", layer, WfpAction::block, 1, 0, {}}; }
WfpFilter engine(WfpLayer layer) { return {"tun-engine", layer, WfpAction::permit, 14, 8, {WfpAppId{enginePath}}}; }
WfpFilter v4(const char* name, std::uint32_t address, std::uint32_t mask, std::uint8_t weight) {
  return {name, WfpLayer::connectV4, WfpAction::permit, weight, 0, {V4AddressMask{address, mask}}};
}
WfpFilter v6(const char* name, const char* address, std::uint8_t length, std::uint8_t weight) {
  return {name, WfpLayer::connectV6, WfpAction::permit, weight, 0, {WfpV6Prefix{ipLiteral(address).bytes(), length}}};
}
WfpFilter tunnel(WfpLayer layer, std::uint32_t index) {
  return {"tun-iface", layer, WfpAction::permit, 15, 0, {WfpInterface{index}}};
}

// The whole armed set as WFP receives it, for the policies that matter: with
// and without the local network, with and without the engine program, both
// families in the allow list, an IPv4-mapped address.
TEST(WfpFilters, ArmedSetsFromThePolicy) {
  const auto loopback = std::vector<WfpFilter>{v4("tun-allow", 0x7F000000, 0xFF000000, 8),
                                               v6("tun-allow", "::1", 128, 8)};
  const auto lan = std::vector<WfpFilter>{
      v4("tun-allow", 0x0A000000, 0xFF000000, 8), v4("tun-allow", 0xAC100000, 0xFFF00000, 8),
      v4("tun-allow", 0xC0A80000, 0xFFFF0000, 8), v4("tun-allow", 0xA9FE0000, 0xFFFF0000, 8),
      v6("tun-allow", "fc00::", 7, 8),           v6("tun-allow", "fe80::", 10, 8)};
  const auto join = [](std::initializer_list<std::vector<WfpFilter>> parts) {
    std::vector<WfpFilter> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* what;
    std::vector<IpAddress> allowList;
    bool blockLan;
    bool engineFound;
    std::vector<WfpFilter> expected;
  };
  const Case cases[] = {
      {"LAN blocked: loopback only, then the allow list at 12",
       {ipLiteral("203.0.113.7"), ipLiteral("2001:db8::5")},
       true,
       true,
       join({{block(WfpLayer::connectV4), block(WfpLayer::connectV6), engine(WfpLayer::connectV4),
              engine(WfpLayer::connectV6)},
             loopback,
             {v4("tun-allow", 0xCB007107, 0xFFFFFFFF, 12), v6("tun-allow", "2001:db8::5", 128, 12)}})},
      {"LAN open: private, link-local and unique-local ranges at 8",
       {},
       false,
       true,
       join({{block(WfpLayer::connectV4), block(WfpLayer::connectV6), engine(WfpLayer::connectV4),
              engine(WfpLayer::connectV6)},
             loopback,
             lan})},
      {"no engine program: no engine permits, the block stays lowest",
       {ipLiteral("::ffff:198.51.100.1")},
       true,
       false,
       join({{block(WfpLayer::connectV4), block(WfpLayer::connectV6)},
             loopback,
             {v4("tun-allow", 0xC6336401, 0xFFFFFFFF, 12)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<EngineProgram> program =
        c.engineFound ? std::optional(EngineProgram{false, 0, 0, enginePath}) : std::nullopt;
    const auto filters = wfpFilters(filterSet(c.allowList, c.blockLan, program));
    ASSERT_TRUE(filters);
    EXPECT_EQ(*filters, c.expected);
    // Every permit outweighs the one block, so a permit decides wherever it matches.
    for (const WfpFilter& filter : *filters) {
      if (filter.action == WfpAction::permit) {
        EXPECT_GT(filter.weight, 1) << filter.name;
      }
    }
  }
}

TEST(WfpFilters, TheTunnelInterfaceOnBothLayersAboveEverythingElse) {
  const auto filters = wfpFilters(interfaceRules(7));
  ASSERT_TRUE(filters);
  EXPECT_EQ(*filters, (std::vector<WfpFilter>{tunnel(WfpLayer::connectV4, 7), tunnel(WfpLayer::connectV6, 7)}));
  EXPECT_EQ(wfpFilters(interfaceRules(0)), std::vector<WfpFilter>{});
}

// WFP admits programs by their files: an engine known only by account ids, or
// a prefix on the wrong layer, refuses the set rather than arming it open or shut.
TEST(WfpFilters, RulesWfpCannotSayRefuseTheSet) {
  const FilterRule byUser{"tun-engine", FilterLayer::v4, EngineProgram{true, 999, 995, ""}, FilterAction::permit, 14, 8};
  const FilterRule wrongLayer{"tun-allow", FilterLayer::v6, RemotePrefix{ipLiteral("10.0.0.0"), 8}, FilterAction::permit, 8, 0};
  const FilterRule tooLong{"tun-allow", FilterLayer::v4, RemotePrefix{ipLiteral("10.0.0.1"), 33}, FilterAction::permit, 12, 0};
  for (const FilterRule& rule : {byUser, wrongLayer, tooLong}) {
    std::vector<FilterRule> rules = filterSet({}, true, std::nullopt);
    rules.push_back(rule);
    EXPECT_FALSE(wfpFilters(rules)) << rule.name;
  }
}

TEST(WfpFilters, ReadBackComparesTheFiltersInAnyOrder) {
  const std::vector<WfpFilter> added{block(WfpLayer::connectV4), engine(WfpLayer::connectV6),
                                     tunnel(WfpLayer::connectV6, 3)};
  std::vector<WfpFilter> reversed(added.rbegin(), added.rend());
  EXPECT_EQ(wfpReadBackDifference(added, reversed), "");

  std::vector<WfpFilter> changed = reversed;
  changed.front() = tunnel(WfpLayer::connectV6, 4);  // another interface
  EXPECT_EQ(wfpReadBackDifference(added, changed), "missing tun-iface v6 weight 15, unexpected tun-iface v6 weight 15");

  EXPECT_EQ(wfpReadBackDifference(added, {}),
            "missing tun-block v4 weight 1, missing tun-engine v6 weight 14, missing tun-iface v6 weight 15");
  // A filter twice is one too many, not a match for both.
  std::vector<WfpFilter> doubled = added;
  doubled.push_back(block(WfpLayer::connectV4));
  EXPECT_EQ(wfpReadBackDifference(added, doubled), "unexpected tun-block v4 weight 1");
}

}  // namespace
}  // namespace nexgate

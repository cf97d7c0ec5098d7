// How the nftables backend writes the policy's rules as nft commands.
#include "helper/tests/ip_literal.h"
#include "helper/firewall/filter_policy.h"
#include "helper/platform/linux/nftables_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nexgate {
namespace {

using orbiq::IpAddress;
using ::testing::ElementsAre;

using nexgate::testing::ipLiteral;

TEST(FirewallPolicy, NftablesRuleCommands) {
  struct Case {
    FilterRule rule;
    const char* command;
  };
  const Case cases[] = {
      {{"tun-block", FilterLayer::v4, std::monostate{}, FilterAction::block, 1, 0},
       "add rule inet t w1 meta nfproto ipv4 meta skuid >= 0 ct direction original jump refuse comment "
       "\"tun-block\"\n"},
      {{"tun-engine", FilterLayer::v6, EngineProgram{}, FilterAction::permit, 14, 8},
       "add rule inet t w14 meta nfproto ipv6 meta skgid 20913 accept comment \"tun-engine\"\n"},
      // The engine's own user: only its sockets pass, whatever groups other programs run with.
      {{"tun-engine", FilterLayer::v4, EngineProgram{true, 999, 995, ""}, FilterAction::permit, 14, 8},
       "add rule inet t w14 meta nfproto ipv4 meta skuid 999 accept comment \"tun-engine\"\n"},
      {{"tun-allow", FilterLayer::v4, RemotePrefix{ipLiteral("10.0.0.0"), 8}, FilterAction::permit, 8, 0},
       "add rule inet t w8 meta nfproto ipv4 ip daddr 10.0.0.0/8 accept comment \"tun-allow\"\n"},
      {{"tun-allow", FilterLayer::v6, RemotePrefix{ipLiteral("2001:db8::5"), 128}, FilterAction::permit, 12, 0},
       "add rule inet t w12 meta nfproto ipv6 ip6 daddr 2001:db8::5/128 accept comment \"tun-allow\"\n"},
      {{"tun-iface", FilterLayer::v6, InterfaceIndex{9}, FilterAction::permit, 15, 0},
       "add rule inet t w15 meta nfproto ipv6 oif 9 accept comment \"tun-iface\"\n"},
      {{"odd", FilterLayer::v4, std::monostate{}, FilterAction::permit, 3, 0}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nftablesRuleCommand("t", c.rule), c.command) << c.rule.name;
}

// Runs of single-address rules of one chain and family share a rule over a set;
// any other rule of that chain and family ends the run, so no rule ever moves
// ahead of one that could meet the same packet.
TEST(FirewallPolicy, NftablesRulesGatherAddressRunsIntoSets) {
  const auto allow = [](const char* address, std::uint8_t weight = 12) {
    const auto parsed = ipLiteral(address);
    return FilterRule{"tun-allow", parsed.isV4() ? FilterLayer::v4 : FilterLayer::v6,
                      RemotePrefix{parsed, parsed.isV4() ? 32U : 128U}, FilterAction::permit, weight, 0};
  };
  const FilterRule block{"tun-block", FilterLayer::v4, std::monostate{}, FilterAction::block, 12, 0};
  const FilterRule lan{"tun-allow", FilterLayer::v4, RemotePrefix{ipLiteral("10.0.0.0"), 8}, FilterAction::permit, 12, 0};
  const std::vector<FilterRule> rules{allow("1.1.1.1"), allow("2001:db8::1"), allow("1.1.1.2"),  allow("1.1.1.3", 8),
                                      allow("1.1.1.4"), block,                allow("1.1.1.5"),  lan,
                                      allow("1.1.1.6"), allow("2001:db8::2")};
  const auto planned = nftablesRules("t", rules);
  std::vector<std::string> commands;
  std::vector<std::vector<std::size_t>> carries;
  for (const auto& rule : planned) {
    commands.push_back(rule.command);
    carries.push_back(rule.carries);
  }
  const std::string accept = " accept comment \"tun-allow\"\n";
  // Rules of the other family never meet the same packet, so they neither end a run nor keep their place.
  EXPECT_THAT(commands,
              ElementsAre("add rule inet t w12 meta nfproto ipv4 ip daddr { 1.1.1.1, 1.1.1.2, 1.1.1.4 }" + accept,
                          "add rule inet t w12 meta nfproto ipv6 ip6 daddr { 2001:db8::1, 2001:db8::2 }" + accept,
                          "add rule inet t w8 meta nfproto ipv4 ip daddr { 1.1.1.3 }" + accept,
                          nftablesRuleCommand("t", block),
                          "add rule inet t w12 meta nfproto ipv4 ip daddr { 1.1.1.5 }" + accept,
                          nftablesRuleCommand("t", lan),
                          "add rule inet t w12 meta nfproto ipv4 ip daddr { 1.1.1.6 }" + accept));
  EXPECT_THAT(carries, ElementsAre(ElementsAre(0, 2, 4), ElementsAre(1, 9), ElementsAre(3), ElementsAre(5),
                                   ElementsAre(6), ElementsAre(7), ElementsAre(8)));
}

}  // namespace
}  // namespace nexgate

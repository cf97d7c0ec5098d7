#include "helper/tests/ip_literal.h"
#include "helper/firewall/filter_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

using orbiq::IpAddress;
using ::testing::UnorderedElementsAreArray;

using nexgate::testing::ipLiteral;

std::vector<std::string> texts(const std::vector<IpAddress>& addresses) {
  std::vector<std::string> result;
  for (const auto& address : addresses) result.push_back(address.text());
  return result;
}

std::string prefixText(const RemotePrefix& prefix) {
  return prefix.address.text() + "/" + std::to_string(prefix.length);
}

TEST(FirewallPolicy, PassPrefixesInOrder) {
  std::vector<std::string> blocked;
  for (const auto& prefix : passPrefixes(true)) blocked.push_back(prefixText(prefix));
  EXPECT_EQ(blocked, (std::vector<std::string>{"127.0.0.0/8", "::1/128"}));

  std::vector<std::string> open;
  for (const auto& prefix : passPrefixes(false)) open.push_back(prefixText(prefix));
  EXPECT_EQ(open, (std::vector<std::string>{"127.0.0.0/8", "::1/128", "10.0.0.0/8", "172.16.0.0/12",
                                            "192.168.0.0/16", "169.254.0.0/16", "fc00::/7", "fe80::/10"}));
}

TEST(FirewallPolicy, V4Mask) {
  struct Case {
    const char* address;
    unsigned length;
    std::uint32_t number;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"0.0.0.0", 0, 0, 0},
      {"10.1.2.3", 0, 0x0A010203, 0},  // the address stays unchanged
      {"10.1.2.3", 8, 0x0A010203, 0xFF000000},
      {"172.16.0.0", 12, 0xAC100000, 0xFFF00000},
      {"192.168.1.1", 31, 0xC0A80101, 0xFFFFFFFE},
      {"203.0.113.9", 32, 0xCB007109, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v4Mask(ipLiteral(c.address), c.length), (V4AddressMask{c.number, c.mask})) << c.address << "/" << c.length;
  }
}

TEST(FirewallPolicy, FilterSetCountsAndOrder) {
  const std::vector<IpAddress> allow{ipLiteral("203.0.113.7"), ipLiteral("2001:db8::9")};
  struct Case {
    bool blockLan;
    bool engineFound;
    std::size_t passCount;
  };
  for (const auto& c : {Case{true, true, 2}, Case{false, true, 8}, Case{true, false, 2}}) {
    SCOPED_TRACE(::testing::Message() << "blockLan " << c.blockLan << " engine " << c.engineFound);
    const auto rules =
        filterSet(allow, c.blockLan, c.engineFound ? std::optional(EngineProgram{}) : std::nullopt);
    const std::size_t engineCount = c.engineFound ? 2 : 0;
    ASSERT_EQ(rules.size(), 2 + engineCount + c.passCount + allow.size());

    std::size_t at = 0;
    for (const auto layer : {FilterLayer::v4, FilterLayer::v6}) {
      const auto& block = rules[at++];
      EXPECT_EQ(block, (FilterRule{"tun-block", layer, std::monostate{}, FilterAction::block, 1, 0}));
    }
    for (std::size_t i = 0; i < engineCount; ++i) {
      const auto& engine = rules[at++];
      EXPECT_EQ(engine, (FilterRule{"tun-engine", i == 0 ? FilterLayer::v4 : FilterLayer::v6, EngineProgram{},
                                    FilterAction::permit, 14, 8}));
    }
    const auto passes = passPrefixes(c.blockLan);
    for (const auto& pass : passes) {
      const auto& rule = rules[at++];
      EXPECT_EQ(rule, (FilterRule{"tun-allow", pass.address.isV4() ? FilterLayer::v4 : FilterLayer::v6, pass,
                                  FilterAction::permit, 8, 0}));
    }
    EXPECT_EQ(rules[at++], (FilterRule{"tun-allow", FilterLayer::v4, RemotePrefix{allow[0], 32},
                                       FilterAction::permit, 12, 0}));
    EXPECT_EQ(rules[at++], (FilterRule{"tun-allow", FilterLayer::v6, RemotePrefix{allow[1], 128},
                                       FilterAction::permit, 12, 0}));
  }
}

TEST(FirewallPolicy, MappedAllowAddressGoesToV4Layer) {
  const auto rules = filterSet({ipLiteral("::ffff:198.51.100.4")}, true, std::nullopt);
  EXPECT_EQ(rules.back(), (FilterRule{"tun-allow", FilterLayer::v4, RemotePrefix{ipLiteral("198.51.100.4"), 32},
                                      FilterAction::permit, 12, 0}));
}

TEST(FirewallPolicy, InterfaceRules) {
  EXPECT_TRUE(interfaceRules(0).empty());
  EXPECT_EQ(interfaceRules(7), (std::vector<FilterRule>{
                                   {"tun-iface", FilterLayer::v4, InterfaceIndex{7}, FilterAction::permit, 15, 0},
                                   {"tun-iface", FilterLayer::v6, InterfaceIndex{7}, FilterAction::permit, 15, 0},
                               }));
}

HostLookup table(std::map<std::string, std::vector<IpAddress>> answers) {
  return [answers = std::move(answers)](const std::string& host) {
    const auto found = answers.find(host);
    return found == answers.end() ? std::vector<IpAddress>{} : found->second;
  };
}

TEST(FirewallPolicy, CollectAllowIPsFromNodesAndHosts) {
  const std::vector<std::string> nodes{"1.2.3.4:443",      "[2001:db8::5]:443", "[::ffff:5.6.7.8]:80",
                                       "node.example:443", "2001:db8::6",       "1.2.3.4",
                                       "1.2.3.4:8443",     "[2001:db8::7"};
  const auto lookup = table({{"a.example", {ipLiteral("198.51.100.1"), ipLiteral("::ffff:198.51.100.2")}},
                             {"b.example", {ipLiteral("2001:db8::a"), ipLiteral("198.51.100.1")}}});
  EXPECT_THAT(texts(collectAllowIPs(nodes, {"a.example", "b.example", "dead.example"}, lookup)),
              UnorderedElementsAreArray({"1.2.3.4", "2001:db8::5", "5.6.7.8", "198.51.100.1", "198.51.100.2",
                                         "2001:db8::a"}));
}

TEST(FirewallPolicy, CollectAllowIPsRunsLookupsTogether) {
  // Each lookup waits until all have started, which only ends if they run at once.
  std::atomic<int> started{0};
  const HostLookup lookup = [&started](const std::string& host) {
    ++started;
    while (started.load() < 3) std::this_thread::yield();
    return std::vector<IpAddress>{ipLiteral(host == "a" ? "192.0.2.1" : host == "b" ? "192.0.2.2" : "192.0.2.3")};
  };
  EXPECT_THAT(texts(collectAllowIPs({}, {"a", "b", "c"}, lookup)),
              UnorderedElementsAreArray({"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
}

TEST(FirewallPolicy, MergeAllows) {
  const std::vector<std::string> nodes{"1.2.3.4:443", "[2001:db8::5]:443"};
  const std::vector<IpAddress> previous{ipLiteral("198.51.100.1"), ipLiteral("1.2.3.4"), ipLiteral("9.9.9.9")};
  struct Case {
    const char* name;
    HostLookup lookup;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"all lookups fail: previous brand addresses carried forward",
       table({}),
       {"1.2.3.4", "2001:db8::5", "198.51.100.1", "9.9.9.9"}},
      {"lookups return only node addresses", table({{"api.example", {ipLiteral("1.2.3.4")}}}),
       {"1.2.3.4", "2001:db8::5", "198.51.100.1", "9.9.9.9"}},
      {"a lookup succeeds: fresh set only", table({{"api.example", {ipLiteral("203.0.113.5")}}}),
       {"1.2.3.4", "2001:db8::5", "203.0.113.5"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(texts(mergeAllows(previous, nodes, {"api.example"}, c.lookup)),
                UnorderedElementsAreArray(c.expected))
        << c.name;
  }
  // A previous node address that is no longer a node is a carried-forward brand address.
  EXPECT_THAT(texts(mergeAllows({ipLiteral("1.2.3.4"), ipLiteral("5.5.5.5")}, {"[2001:db8::5]:443"}, {}, table({}))),
              UnorderedElementsAreArray({"2001:db8::5", "1.2.3.4", "5.5.5.5"}));
}

}  // namespace
}  // namespace nexgate

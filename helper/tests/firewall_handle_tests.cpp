/*
 * Tests how FirewallHandle keeps track of its rule ids, using a backend that works in memory. Each
 * test owns a RecordedSet; the backend given to armFirewall writes into it, so the test can still
 * inspect the rules, deletions and close count after the handle is closed or destroyed. The ids
 * the handle reports are compared with what the set really holds.
 */
#include "helper/firewall/firewall_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace nexgate {
namespace {

using orbiq::IpAddress;

// Keeps the set in memory and records what was asked of it.
struct RecordedSet {
  std::map<std::uint64_t, FilterRule> rules;
  std::vector<std::uint64_t> deleted;
  int opens = 0;
  int closes = 0;
  bool failOpen = false;
  int failAddAfter = -1;  // addRules calls that succeed before one fails; -1 never
};

class RecordingBackend final : public FirewallBackend {
 public:
  explicit RecordingBackend(RecordedSet& set) : set_(set) {}

  RuleIds openSet(const std::vector<FilterRule>& rules) override {
    ++set_.opens;
    if (set_.failOpen) return {{}, Failure(CodedError(error_code::tunFailed, "wfp filter 0x00000001"))};
    return store(rules);
  }
  RuleIds addRules(const std::vector<FilterRule>& rules) override {
    if (set_.failAddAfter == 0) return {{}, Failure(CodedError(error_code::tunFailed, "wfp filter 0x00000016"))};
    // Counts down to the failure: with 1, the first call lowers it to 0 and succeeds, and the
    // second and later ones fail. The initial -1 matches neither branch.
    if (set_.failAddAfter > 0) --set_.failAddAfter;
    return store(rules);
  }
  void deleteRules(const std::vector<std::uint64_t>& ids) override {
    for (const auto id : ids) {
      // Noted even if the id is no longer in rules, so a double deletion shows in deleted where
      // erase alone would hide it.
      set_.deleted.push_back(id);
      set_.rules.erase(id);
    }
  }
  void closeSet() override {
    ++set_.closes;
    set_.rules.clear();
  }

 private:
  RuleIds store(const std::vector<FilterRule>& rules) {
    RuleIds result;
    for (const auto& rule : rules) {
      set_.rules.emplace(next_, rule);
      result.ids.push_back(next_++);
    }
    return result;
  }
  // The set must outlive the backend, so tests declare it before the handle.
  RecordedSet& set_;
  // Ids only grow and are not reused, so an id in deleted points to exactly one rule.
  std::uint64_t next_ = 100;
};

std::unique_ptr<FirewallHandle> arm(RecordedSet& set, bool blockLan = true) {
  auto arming = armFirewall({*IpAddress::parse("203.0.113.1")}, blockLan, std::make_unique<RecordingBackend>(set),
                            EngineProgram{});
  EXPECT_FALSE(arming.failure);
  // Hands out the concrete type so that tests can call ids(), tunIds() and isOpen(). If arming
  // gave no firewall, the cast of a null pointer yields null.
  return std::unique_ptr<FirewallHandle>(dynamic_cast<FirewallHandle*>(arming.firewall.release()));
}

std::size_t countNamed(const RecordedSet& set, const char* name) {
  return static_cast<std::size_t>(
      std::ranges::count_if(set.rules, [name](const auto& entry) { return entry.second.name == name; }));
}

TEST(FirewallHandle, ArmingAddsTheWholeSet) {
  RecordedSet set;
  auto handle = arm(set);
  ASSERT_TRUE(handle);
  // Two block, two engine and two loopback rules, plus one for the single allowed address: 7 in
  // total.
  EXPECT_EQ(handle->ids().size(), 2U + 2U + 2U + 1U);
  EXPECT_EQ(set.rules.size(), handle->ids().size());
  EXPECT_TRUE(handle->tunIds().empty());
}

TEST(FirewallHandle, ArmingFailureLeavesNothing) {
  RecordedSet set;
  set.failOpen = true;
  auto arming = armFirewall({}, false, std::make_unique<RecordingBackend>(set), EngineProgram{});
  EXPECT_FALSE(arming.firewall);
  ASSERT_TRUE(arming.failure);
  EXPECT_EQ(arming.failure->toWire().code, "tun_failed");
  EXPECT_EQ(arming.failure->toWire().detail, "wfp filter 0x00000001");
  // The backend is closed once even though opening its set failed.
  EXPECT_EQ(set.closes, 1);
}

TEST(FirewallHandle, PermitReplacesRevokeRemovesOnlyInterfaceRules) {
  RecordedSet set;
  auto handle = arm(set);
  const auto armedIds = handle->ids();

  // Index 0 stands for no interface: the call reports no failure and adds no rule.
  EXPECT_FALSE(handle->permitInterface(0));
  EXPECT_EQ(handle->ids(), armedIds);
  EXPECT_EQ(set.rules.size(), armedIds.size());

  ASSERT_FALSE(handle->permitInterface(5));
  const auto firstTun = handle->tunIds();
  EXPECT_EQ(firstTun.size(), 2U);
  ASSERT_FALSE(handle->permitInterface(6));  // replaces, never accumulates
  EXPECT_EQ(countNamed(set, "tun-iface"), 2U);
  EXPECT_EQ(set.deleted, firstTun);
  for (const auto id : handle->tunIds()) EXPECT_EQ(std::get<InterfaceIndex>(set.rules.at(id).condition).index, 6U);

  const auto secondTun = handle->tunIds();
  handle->revokeInterface();
  // The second call must find nothing to delete; the deletion counts further down would show a
  // repeated id.
  handle->revokeInterface();
  EXPECT_EQ(handle->ids(), armedIds);
  EXPECT_TRUE(handle->tunIds().empty());
  EXPECT_EQ(countNamed(set, "tun-block"), 2U);  // blocking stays

  handle->close();
  handle->close();
  EXPECT_EQ(set.closes, 1);
  EXPECT_FALSE(handle->isOpen());
  EXPECT_TRUE(set.rules.empty());
  // Every id deleted exactly once.
  std::multiset<std::uint64_t> deletions(set.deleted.begin(), set.deleted.end());
  for (const auto id : deletions) EXPECT_EQ(deletions.count(id), 1U) << id;
  for (const auto id : secondTun) EXPECT_EQ(deletions.count(id), 1U);

  EXPECT_FALSE(handle->permitInterface(5));  // closed: nothing happens
  EXPECT_TRUE(set.rules.empty());
}

TEST(FirewallHandle, FailedPermitLeavesNoInterfaceRule) {
  RecordedSet set;
  auto handle = arm(set);
  // The permit for 5 uses up the one successful call, so adding the rules for 6 fails. The rules
  // for 5 must be gone by then too, leaving no interface open.
  set.failAddAfter = 1;
  ASSERT_FALSE(handle->permitInterface(5));
  const auto failure = handle->permitInterface(6);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->toWire().detail, "wfp filter 0x00000016");
  EXPECT_TRUE(handle->tunIds().empty());
  EXPECT_EQ(countNamed(set, "tun-iface"), 0U);
  EXPECT_EQ(countNamed(set, "tun-block"), 2U);
}

TEST(FirewallHandle, DestructionClosesTheSet) {
  RecordedSet set;
  arm(set).reset();
  EXPECT_EQ(set.closes, 1);
  EXPECT_TRUE(set.rules.empty());
}

}  // namespace
}  // namespace nexgate

#pragma once

#include "helper/firewall/firewall_backend.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct nft_ctx;

namespace nexgate {

// One nftables rule and the filter rules it enforces. Single-address permits
// that follow each other in a chain share one rule over an anonymous address
// set, so the ruleset stays the same size however many nodes and brand
// addresses the allow list holds; the filter rules it carries share its handle.
struct NftablesRule {
  std::string chain;
  std::string command;
  std::vector<std::size_t> carries;         // indices of the filter rules
  std::vector<orbiq::IpAddress> addresses;  // the set's elements; empty for a plain rule
};

std::vector<NftablesRule> nftablesRules(const std::string& table, const std::vector<FilterRule>& rules);

// The kill switch in nftables: one inet table per armed set (see the .cpp for the layout).
class NftablesBackend final : public FirewallBackend {
 public:
  // Each set gets a table name of its own, so that a new set can be armed
  // while the previous one is still in force.
  explicit NftablesBackend(std::string table = nextTableName());
  ~NftablesBackend() override;
  NftablesBackend(const NftablesBackend&) = delete;
  NftablesBackend& operator=(const NftablesBackend&) = delete;

  RuleIds openSet(const std::vector<FilterRule>& rules) override;
  RuleIds addRules(const std::vector<FilterRule>& rules) override;
  void deleteRules(const std::vector<std::uint64_t>& ids) override;
  void closeSet() override;

  const std::string& table() const { return table_; }

  // "tun-ks" for the first set of the process, then "tun-ks-2", "tun-ks-3", ...
  static std::string nextTableName();

 private:
  struct Run {
    bool ok = false;
    std::string output;
    std::string error;
  };
  Run run(const std::string& commands);
  const char* openingStep(const std::vector<FilterRule>& rules);
  RuleIds submit(const std::string& commands, const std::vector<FilterRule>& rules,
                 const std::vector<NftablesRule>& planned, bool opening);

  std::string table_;
  nft_ctx* context_ = nullptr;
  bool open_ = false;
  std::map<std::uint64_t, std::string> chainOf_;  // rule handle -> its chain
};

// The commands that create a set's table with all its chains and the given rules.
std::string nftablesArmingScript(const std::string& table, const std::vector<FilterRule>& rules);
// The "add rule" command of one filter rule alone; empty for a weight without a chain.
std::string nftablesRuleCommand(const std::string& table, const FilterRule& rule);

// Removes every kill-switch table, for instance one left by a helper that crashed.
// Returns the removed tables' names; failures are logged and skipped.
std::vector<std::string> removeLeftoverTable();

}  // namespace nexgate

#pragma once

#include "helper/firewall/filter_policy.h"
#include "helper/protocol/outcome.h"

#include <cstdint>
#include <vector>

namespace nexgate {

struct RuleIds {
  // One per rule, in the rules' order; rules a backend enforces together (an
  // address set) share one. Empty on failure.
  std::vector<std::uint64_t> ids;
  MaybeFailure failure;            // "tun_failed" with a "wfp ..." detail
};

// Where the rules of one armed set live. One backend instance holds one set.
class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;
  // Creates the set together with its first rules in one transaction: either
  // all of it is in force afterwards or none of it.
  virtual RuleIds openSet(const std::vector<FilterRule>& rules) = 0;
  // Adds rules to the open set, all or none.
  virtual RuleIds addRules(const std::vector<FilterRule>& rules) = 0;
  // Best effort: ids that are already gone are ignored.
  virtual void deleteRules(const std::vector<std::uint64_t>& ids) = 0;
  // Removes the set with every rule still in it; harmless when nothing is open.
  virtual void closeSet() = 0;
};

}  // namespace nexgate

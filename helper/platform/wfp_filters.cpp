/*
 * Translates the kill switch's filter rules into WFP filter descriptions and compares two sets of
 * them. wfpFilters takes each rule's layer, action and condition through the small helpers above
 * it, and one condition that cannot be expressed refuses the whole set. wfpReadBackDifference then
 * works on such descriptions alone, using their field-by-field equality, so neither step calls
 * Windows.
 */
#include "helper/platform/wfp_filters.h"

#include <algorithm>
#include <type_traits>

namespace nexgate {
namespace {

WfpLayer layerOf(FilterLayer layer) { return layer == FilterLayer::v4 ? WfpLayer::connectV4 : WfpLayer::connectV6; }

WfpAction actionOf(FilterAction action) {
  return action == FilterAction::permit ? WfpAction::permit : WfpAction::block;
}

// The condition of one rule; nullopt when WFP cannot express it.
std::optional<std::vector<WfpCondition>> conditionsOf(const FilterRule& rule) {
  using Conditions = std::optional<std::vector<WfpCondition>>;
  // The last branch takes whatever kind the earlier ones do not name, and it reads an index; a new
  // kind of condition needs its own branch before it.
  return std::visit(
      [&rule](const auto& condition) -> Conditions {
        using Kind = std::decay_t<decltype(condition)>;
        if constexpr (std::is_same_v<Kind, std::monostate>) {
          // An empty list is a valid answer, unlike nullopt: a WFP filter without conditions
          // matches everything on its layer.
          return std::vector<WfpCondition>{};
        } else if constexpr (std::is_same_v<Kind, EngineProgram>) {
          // WFP knows programs by their files, never by account ids.
          if (condition.path.empty()) return std::nullopt;
          return std::vector<WfpCondition>{WfpAppId{condition.path}};
        } else if constexpr (std::is_same_v<Kind, RemotePrefix>) {
          // The family picks both the layer allowed and the longest prefix: a v4 address with
          // length 33, or one in a rule for the v6 layer, gives nullopt.
          const bool v4 = condition.address.isV4();
          // A prefix must sit on the layer of its own family.
          if (v4 != (rule.layer == FilterLayer::v4) || condition.length > (v4 ? 32U : 128U)) return std::nullopt;
          // The address is used as it is: host bits stay, the mask does the work.
          if (v4) return std::vector<WfpCondition>{v4Mask(condition.address, condition.length)};
          // The length is at most 128 after the check above, so narrowing it to eight bits loses
          // nothing.
          return std::vector<WfpCondition>{
              WfpV6Prefix{condition.address.bytes(), static_cast<std::uint8_t>(condition.length)}};
        } else {
          return std::vector<WfpCondition>{WfpInterface{condition.index}};
        }
      },
      rule.condition);
}

std::string describe(const WfpFilter& filter) {
  return filter.name + (filter.layer == WfpLayer::connectV4 ? " v4" : " v6") + " weight " +
         std::to_string(filter.weight);
}

}  // namespace

std::optional<std::vector<WfpFilter>> wfpFilters(const std::vector<FilterRule>& rules) {
  std::vector<WfpFilter> filters;
  filters.reserve(rules.size());
  for (const FilterRule& rule : rules) {
    auto conditions = conditionsOf(rule);
    if (!conditions) return std::nullopt;
    filters.push_back(
        WfpFilter{rule.name, layerOf(rule.layer), actionOf(rule.action), rule.weight, rule.flags, std::move(*conditions)});
  }
  return filters;
}

std::string wfpReadBackDifference(const std::vector<WfpFilter>& added, const std::vector<WfpFilter>& found) {
  // A copy to strike matches from, so that duplicates count: two equal filters added but one found
  // reports one as missing. What remains at the end was never added.
  std::vector<WfpFilter> unmatched = found;
  std::string difference;
  for (const WfpFilter& filter : added) {
    // Equality covers name, layer, action, weight, flags and conditions in order, so a filter that
    // came back with another weight is reported twice, as missing and as unexpected.
    const auto match = std::ranges::find(unmatched, filter);
    if (match == unmatched.end()) {
      difference += (difference.empty() ? "" : ", ") + std::string("missing ") + describe(filter);
    } else {
      unmatched.erase(match);
    }
  }
  for (const WfpFilter& filter : unmatched) {
    difference += (difference.empty() ? "" : ", ") + std::string("unexpected ") + describe(filter);
  }
  return difference;
}

}  // namespace nexgate

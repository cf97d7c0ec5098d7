#pragma once

#include "helper/firewall/filter_policy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nexgate {

// The kill switch's filters as the Windows Filtering Platform takes them, as
// plain descriptions: no handles and no Windows types, so that the translation
// from the filter policy is checked on any system. The Windows backend turns
// each description into one FWPM_FILTER0 in the set's own sublayer.

enum class WfpLayer { connectV4, connectV6 };  // FWPM_LAYER_ALE_AUTH_CONNECT_V4 / _V6
enum class WfpAction { block, permit };        // FWP_ACTION_BLOCK / FWP_ACTION_PERMIT

// FWP_V6_ADDR_AND_MASK: the address in network order and the prefix length.
struct WfpV6Prefix {
  std::array<std::uint8_t, 16> address{};
  std::uint8_t length = 0;
  friend bool operator==(const WfpV6Prefix&, const WfpV6Prefix&) = default;
};
// FWPM_CONDITION_ALE_APP_ID: the system makes the identifier from the program file.
struct WfpAppId {
  std::string programPath;
  friend bool operator==(const WfpAppId&, const WfpAppId&) = default;
};
// FWPM_CONDITION_INTERFACE_INDEX as an FWP_UINT32.
struct WfpInterface {
  std::uint32_t index = 0;
  friend bool operator==(const WfpInterface&, const WfpInterface&) = default;
};
// FWPM_CONDITION_IP_REMOTE_ADDRESS as FWP_V4_ADDR_MASK or FWP_V6_ADDR_MASK, or
// the other fields above; every condition matches with FWP_MATCH_EQUAL.
using WfpCondition = std::variant<V4AddressMask, WfpV6Prefix, WfpInterface, WfpAppId>;

struct WfpFilter {
  std::string name;  // displayData.name
  WfpLayer layer = WfpLayer::connectV4;
  WfpAction action = WfpAction::block;
  std::uint8_t weight = 0;  // FWP_UINT8 within the sublayer
  std::uint32_t flags = 0;  // FWPM_FILTER_FLAG_*
  std::vector<WfpCondition> conditions;

  friend bool operator==(const WfpFilter&, const WfpFilter&) = default;
};

// One filter per rule, in the rules' order. A rule whose condition cannot be
// said in WFP terms (an engine admitted by a user or group id instead of its
// program file, a prefix longer than its family allows) makes the whole set
// refused: nullopt, nothing is armed.
std::optional<std::vector<WfpFilter>> wfpFilters(const std::vector<FilterRule>& rules);

// What reading the sublayer back found against what was added, in any order:
// empty when they are the same filters, else what differs.
std::string wfpReadBackDifference(const std::vector<WfpFilter>& added, const std::vector<WfpFilter>& found);

}  // namespace nexgate

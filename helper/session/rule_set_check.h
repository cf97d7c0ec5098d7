#pragma once

#include "helper/protocol/outcome.h"
#include "helper/protocol/wire_records.h"

#include <vector>

namespace nexgate {

// The two rule sets the engine may be given.
inline constexpr std::string_view ruleSetGeositeCn = "geosite-cn";
inline constexpr std::string_view ruleSetGeoipCn = "geoip-cn";

// Each carried rule set, in order: an allowed tag, Base64 data of at least one
// byte, and a SHA-256 that matches (compared trimmed and lower-cased).
MaybeFailure checkRuleSets(const std::vector<RuleSetData>& ruleSets);

}  // namespace nexgate

/*
 * Vets the rule sets a client sends, stopping at the first bad one, so a start is refused before
 * the session changes; an empty list passes.
 */
#include "helper/session/rule_set_check.h"

#include "common/base64.h"
#include "common/sha256.h"
#include "common/text.h"

namespace nexgate {

MaybeFailure checkRuleSets(const std::vector<RuleSetData>& ruleSets) {
  for (const RuleSetData& ruleSet : ruleSets) {
    if (ruleSet.tag != ruleSetGeositeCn && ruleSet.tag != ruleSetGeoipCn) {
      return CodedError(error_code::configRejected, "rule set tag");
    }
    const auto decoded = orbiq::base64Decode(ruleSet.data);
    if (!decoded || decoded->empty()) return CodedError(error_code::configRejected, "rule set data");
    // The hash covers the decoded bytes, not the Base64 text.
    if (orbiq::sha256Hex(*decoded) != orbiq::toLowerAscii(orbiq::trimSpace(ruleSet.sha256))) {
      return CodedError(error_code::configRejected, "rule set hash");
    }
  }
  return std::nullopt;
}

}  // namespace nexgate

#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::control_plane {

// A binary rule set the client downloads for rule mode, served at /rules/<tag>.srs.
struct RuleSet {
  std::string tag;  // "geosite-cn" or "geoip-cn"
  std::string bytes;
  // Announced instead of the bytes' own hash, to try a client's check.
  std::optional<std::string> publishedSha256;
};

// Both tags with small placeholder contents (binary, NUL bytes included): the
// client only verifies them and passes them on.
std::vector<RuleSet> defaultRuleSets();

// None for an unknown tag.
RuleSet* findRuleSet(std::vector<RuleSet>& ruleSets, std::string_view tag);

// What the configuration announces: the published hash, else the bytes' own
// SHA-256 in lower-case hexadecimal.
std::string announcedSha256(const RuleSet& ruleSet);

// /__dev/rule_sets: {"tag", "content_base64", "published_sha256"?} replaces that
// rule set and its announcement. Throws std::invalid_argument for an unknown
// tag or member, or content that is not Base64. Answers
// {"tag", "size", "sha256", "announced_sha256"}.
nlohmann::json replaceRuleSet(std::vector<RuleSet>& ruleSets, const nlohmann::json& update);

}  // namespace orbiq::control_plane

#include "tools/control_plane/rule_sets.h"

#include "tools/control_plane/json_members.h"

#include "common/base64.h"
#include "common/sha256.h"

#include <algorithm>

namespace orbiq::control_plane {

namespace {

constexpr std::string_view updateMembers[] = {"tag", "content_base64", "published_sha256"};

std::string placeholderContent(const std::string& tag) {
  std::string bytes = "orbiq development placeholder rule set " + tag + "\n";
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

}  // namespace

std::vector<RuleSet> defaultRuleSets() {
  std::vector<RuleSet> ruleSets;
  for (const char* tag : {"geosite-cn", "geoip-cn"}) ruleSets.push_back({tag, placeholderContent(tag), std::nullopt});
  return ruleSets;
}

RuleSet* findRuleSet(std::vector<RuleSet>& ruleSets, std::string_view tag) {
  const auto found =
      std::find_if(ruleSets.begin(), ruleSets.end(), [tag](const RuleSet& ruleSet) { return ruleSet.tag == tag; });
  return found == ruleSets.end() ? nullptr : &*found;
}

std::string announcedSha256(const RuleSet& ruleSet) {
  return ruleSet.publishedSha256 ? *ruleSet.publishedSha256 : sha256Hex(ruleSet.bytes);
}

nlohmann::json replaceRuleSet(std::vector<RuleSet>& ruleSets, const nlohmann::json& update) {
  refuseUnknownMembers(update, "the body", updateMembers);
  if (!update.contains("tag") || !update.contains("content_base64")) refuse("tag and content_base64 are needed");
  RuleSet* found = findRuleSet(ruleSets, textMember(update, "tag"));
  if (found == nullptr) refuse("tag must be geosite-cn or geoip-cn");
  std::optional<std::string> bytes = base64Decode(textMember(update, "content_base64"));
  if (!bytes) refuse("content_base64 is not Base64");
  std::optional<std::string> published;
  if (update.contains("published_sha256") && !update.at("published_sha256").is_null()) {
    published = textMember(update, "published_sha256");
  }
  RuleSet& ruleSet = *found;
  ruleSet.bytes = std::move(*bytes);
  ruleSet.publishedSha256 = std::move(published);
  return {{"tag", ruleSet.tag},
          {"size", ruleSet.bytes.size()},
          {"sha256", sha256Hex(ruleSet.bytes)},
          {"announced_sha256", announcedSha256(ruleSet)}};
}

}  // namespace orbiq::control_plane

#include "helper/validator/repeated_members.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace nexgate::validation {

namespace {

using orbiq::json::Member;

// Objects of a handful of members are compared directly; a hash set pays off
// only for large ones.
constexpr std::size_t directComparisonLimit = 16;

std::vector<bool> laterRepeats(const std::vector<Member>& members) {
  std::vector<bool> dropped(members.size(), false);
  if (members.size() <= directComparisonLimit) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        if (members[i].name == members[j].name) {
          dropped[i] = true;
          break;
        }
      }
    }
    return dropped;
  }
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = members.size(); i-- > 0;) {
    if (!seen.insert(members[i].name).second) dropped[i] = true;
  }
  return dropped;
}

void collapse(std::vector<Member>& members) {
  if (members.size() < 2) return;
  const std::vector<bool> dropped = laterRepeats(members);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.resize(kept);
}

}  // namespace

void keepLastOfRepeatedMembers(orbiq::json::Value& root) {
  std::vector<orbiq::json::Value*> pending{&root};
  while (!pending.empty()) {
    orbiq::json::Value& value = *pending.back();
    pending.pop_back();
    if (value.isObject()) {
      collapse(value.members);
      for (Member& member : value.members) pending.push_back(&member.value);
    } else if (value.isArray()) {
      for (orbiq::json::Value& item : value.items) pending.push_back(&item);
    }
  }
}

}  // namespace nexgate::validation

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

// Whether any name occurs twice; the common answer is no, found without a copy.
bool hasRepeats(const std::vector<Member>& members) {
  if (members.size() <= directComparisonLimit) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        if (members[i].name == members[j].name) return true;
      }
    }
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(members.size());
  for (const Member& member : members) {
    if (!seen.insert(member.name).second) return true;
  }
  return false;
}

void collapse(std::vector<Member>& members) {
  if (members.size() < 2 || !hasRepeats(members)) return;
  // Walking backwards, the first sighting of a name is its last occurrence.
  std::vector<bool> dropped(members.size(), false);
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = members.size(); i-- > 0;) {
    if (!seen.insert(members[i].name).second) dropped[i] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.resize(kept);
}

bool isContainer(const orbiq::json::Value& value) { return value.isObject() || value.isArray(); }

}  // namespace

void keepLastOfRepeatedMembers(orbiq::json::Value& root) {
  std::vector<orbiq::json::Value*> pending{&root};
  while (!pending.empty()) {
    orbiq::json::Value& value = *pending.back();
    pending.pop_back();
    if (value.isObject()) {
      collapse(value.members);
      for (Member& member : value.members) {
        if (isContainer(member.value)) pending.push_back(&member.value);
      }
    } else {
      for (orbiq::json::Value& item : value.items) {
        if (isContainer(item)) pending.push_back(&item);
      }
    }
  }
}

}  // namespace nexgate::validation

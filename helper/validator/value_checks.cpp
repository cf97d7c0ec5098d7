#include "helper/validator/value_checks.h"

#include <algorithm>
#include <unordered_set>

namespace nexgate::validation {

namespace {

std::string labelled(std::string_view label, std::string_view rest) {
  std::string detail(label);
  detail += rest;
  return detail;
}

}  // namespace

Checked<const Value*> asMap(const Value* value, std::string_view label) {
  if (value == nullptr || !value->isObject()) return Checked<const Value*>::refused(labelled(label, " must be an object"));
  return value;
}

Checked<const Value*> asList(const Value* value, std::string_view label) {
  if (value == nullptr || !value->isArray()) return Checked<const Value*>::refused(labelled(label, " must be a list"));
  return value;
}

Checked<std::string_view> asString(const Value* value, std::string_view label) {
  if (value == nullptr || !value->isString()) {
    return Checked<std::string_view>::refused(labelled(label, " must be a string"));
  }
  return std::string_view(value->text);
}

Checked<std::int64_t> asInt(const Value* value, std::string_view label, std::int64_t min, std::int64_t max) {
  if (value == nullptr || !value->isNumber()) {
    return Checked<std::int64_t>::refused(labelled(label, " must be a number"));
  }
  // Too large for 64 bits is out of range as well.
  const auto number = orbiq::json::integerValue(value->text);
  if (!number || *number < min || *number > max) {
    return Checked<std::int64_t>::refused(labelled(label, " out of range"));
  }
  return *number;
}

Verdict mustBool(const Value* value, std::string_view label, bool want) {
  if (value == nullptr || !value->isBoolean() || value->boolean != want) {
    return labelled(label, want ? " must be true" : " must be false");
  }
  return std::nullopt;
}

Checked<std::vector<std::string_view>> stringList(const Value* value, std::string_view label) {
  const auto list = asList(value, label);
  if (!list.ok()) return Checked<std::vector<std::string_view>>::refused(*list.verdict());
  std::vector<std::string_view> texts;
  texts.reserve((*list)->items.size());
  for (std::size_t i = 0; i < (*list)->items.size(); ++i) {
    const Value& item = (*list)->items[i];
    if (!item.isString()) {
      return Checked<std::vector<std::string_view>>::refused(labelled(indexed(label, i), " must be a string"));
    }
    texts.push_back(item.text);
  }
  return texts;
}

Verdict onlyKeys(const Value& object, std::string_view prefix, std::initializer_list<std::string_view> allowed) {
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    if (!isOneOf(object.members[i].name, allowed)) return strangerFrom(object, prefix, i, allowed.begin(), allowed.size());
  }
  return std::nullopt;
}

namespace {

// Objects of a handful of members are compared directly; a hash set pays off
// only for large ones, where comparing every pair would take quadratic time.
constexpr std::size_t directComparisonLimit = 16;

}  // namespace

std::vector<bool> lastOccurrences(const Value& object) {
  const auto& members = object.members;
  std::vector<bool> last(members.size(), true);
  if (members.size() <= directComparisonLimit) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size() && last[i]; ++j) last[i] = members[i].name != members[j].name;
    }
    return last;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(members.size());
  for (std::size_t i = members.size(); i-- > 0;) last[i] = seen.insert(members[i].name).second;
  return last;
}

Verdict strangerFrom(const Value& object, std::string_view prefix, std::size_t first, const std::string_view* allowed,
                     std::size_t allowedCount) {
  const std::vector<bool> last = lastOccurrences(object);
  for (std::size_t i = first; i < object.members.size(); ++i) {
    const std::string& name = object.members[i].name;
    if (last[i] && std::find(allowed, allowed + allowedCount, name) == allowed + allowedCount) {
      return keyNotAllowed(prefix, name);
    }
  }
  return std::nullopt;
}

std::size_t memberCount(const Value& object) {
  const std::vector<bool> last = lastOccurrences(object);
  return static_cast<std::size_t>(std::count(last.begin(), last.end(), true));
}

std::string keyNotAllowed(std::string_view prefix, std::string_view name) {
  std::string detail = "key ";
  detail += prefix;
  detail += name;
  detail += " not allowed";
  return detail;
}

std::string_view textOf(const Value* value) {
  return value != nullptr && value->isString() ? std::string_view(value->text) : std::string_view();
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

std::string indexed(std::string_view base, std::size_t index) {
  std::string label(base);
  label += '[';
  label += std::to_string(index);
  label += ']';
  return label;
}

}  // namespace nexgate::validation

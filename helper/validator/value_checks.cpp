#include "helper/validator/value_checks.h"

#include <algorithm>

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
    const std::string& name = object.members[i].name;
    if (!isOneOf(name, allowed) && !repeatedLater(object, i)) return keyNotAllowed(prefix, name);
  }
  return std::nullopt;
}

bool repeatedLater(const Value& object, std::size_t index) {
  const std::string& name = object.members[index].name;
  for (std::size_t j = index + 1; j < object.members.size(); ++j) {
    if (object.members[j].name == name) return true;
  }
  return false;
}

std::size_t memberCount(const Value& object) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    if (!repeatedLater(object, i)) ++count;
  }
  return count;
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

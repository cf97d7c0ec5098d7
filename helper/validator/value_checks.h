#pragma once

#include "common/json_tree.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The type rules shared by every section, each with its fixed detail form.
// A nullptr value stands for a missing member; null and missing fail alike.
// A name repeated within an object counts once, with its last value and at
// the place of its last occurrence, as a map decoded from the text holds it.
namespace nexgate::validation {

using orbiq::json::Value;

// The detail of a failed check; empty when the check passed.
using Verdict = std::optional<std::string>;

// A checked value, or the detail of why it was refused.
template <typename T>
class [[nodiscard]] Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: implicit, so checks return their value plainly
  static Checked refused(std::string detail) { return Checked(std::move(detail), 0); }

  bool ok() const { return !detail_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  Verdict verdict() const { return detail_; }

 private:
  Checked(std::string detail, int) : detail_(std::move(detail)) {}
  std::optional<T> value_;
  Verdict detail_;
};

// "<label> must be an object"
Checked<const Value*> asMap(const Value* value, std::string_view label);
// "<label> must be a list"
Checked<const Value*> asList(const Value* value, std::string_view label);
// "<label> must be a string"
Checked<std::string_view> asString(const Value* value, std::string_view label);
// A base-10 integer literal within min..max: "<label> must be a number" when it
// is not a number at all, "<label> out of range" for fractions, exponents and
// values outside the bounds.
Checked<std::int64_t> asInt(const Value* value, std::string_view label, std::int64_t min, std::int64_t max);
// A boolean equal to want: "<label> must be true|false".
[[nodiscard]] Verdict mustBool(const Value* value, std::string_view label, bool want);
// A list of strings: as asList, then "<label>[i] must be a string".
Checked<std::vector<std::string_view>> stringList(const Value* value, std::string_view label);
// Every member name allowed: "key <prefix><name> not allowed", naming the first
// stranger in document order (a repeated one at its last occurrence).
[[nodiscard]] Verdict onlyKeys(const Value& object, std::string_view prefix,
                               std::initializer_list<std::string_view> allowed);

// "key <prefix><name> not allowed"
std::string keyNotAllowed(std::string_view prefix, std::string_view name);
// For each member, whether no later member has its name: the members a map
// decoded from the text holds. Linear time for any size of object.
std::vector<bool> lastOccurrences(const Value& object);
// The first member from `first` on that is the last of its name and not allowed:
// "key <prefix><name> not allowed", or nothing when there is none.
[[nodiscard]] Verdict strangerFrom(const Value& object, std::string_view prefix, std::size_t first,
                                   const std::string_view* allowed, std::size_t allowedCount);
// The members a map of the object would hold: each name once.
std::size_t memberCount(const Value& object);

// onlyKeys and the lookups of the allowed members in one pass over the object:
// afterwards found[i] is the last member named allowed[i], nullptr when there
// is none, just what find gives.
template <std::size_t N>
[[nodiscard]] Verdict onlyKeys(const Value& object, std::string_view prefix,
                               const std::array<std::string_view, N>& allowed, std::array<const Value*, N>& found) {
  found.fill(nullptr);
  for (std::size_t m = 0; m < object.members.size(); ++m) {
    const auto& member = object.members[m];
    const std::string_view name = member.name;
    std::size_t i = 0;
    // Most names tell apart by length and first byte, before any byte compare.
    while (i < N && (allowed[i].size() != name.size() || (!name.empty() && allowed[i][0] != name[0]) ||
                     allowed[i] != name)) {
      ++i;
    }
    if (i == N) return strangerFrom(object, prefix, m, allowed.data(), N);
    found[i] = &member.value;
  }
  return std::nullopt;
}

// Where a check wants particular text, anything but a string reads as "".
std::string_view textOf(const Value* value);
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> choices);

// "<base>[<index>]"
std::string indexed(std::string_view base, std::size_t index);

}  // namespace nexgate::validation

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::json {

struct Member;

// A parsed JSON document that keeps what a plain DOM loses: objects keep their
// members in document order with repeats, and numbers keep their literal text.
// Every number keeps its literal exactly as written ("-0", "1500.0", "1e3").
struct Value {
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // string content, or a number's literal
  std::vector<Value> items;
  std::vector<Member> members;

  bool isNull() const { return kind == Kind::null; }
  bool isObject() const { return kind == Kind::object; }
  bool isArray() const { return kind == Kind::array; }
  bool isString() const { return kind == Kind::string; }
  bool isNumber() const { return kind == Kind::number; }
  bool isBoolean() const { return kind == Kind::boolean; }

  // The last member of that exact name, or nullptr.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
};

struct Member {
  std::string name;
  Value value;
};

// A number literal that is a base-10 integer (no fraction, no exponent).
bool isIntegerLiteral(std::string_view literal);
// The integer value of such a literal when it fits in 64 bits.
std::optional<std::int64_t> integerValue(std::string_view literal);

struct ParseResult {
  std::optional<Value> value;
  std::string error;  // set when value is empty
  // The failure came after one complete value: the text starts with valid JSON
  // but carries more than white space behind it.
  bool trailingData = false;
};

// Nesting deeper than this is refused, so neither parsing nor destroying a
// hostile document can exhaust the stack.
inline constexpr std::size_t maximumDepth = 10000;

// What one parse may build. Every value counts, containers included: a value
// costs about a hundred bytes in the tree whatever its text, so "[0,0,...]"
// would otherwise grow some fifty times its length.
struct ParseLimits {
  std::size_t depth = maximumDepth;
  std::size_t values = std::numeric_limits<std::size_t>::max();
};

// Strict RFC 8259 parsing of exactly one value (surrounding white space allowed).
// Over a limit the parse stops at once and fails; nothing more is built.
ParseResult parse(std::string_view text, const ParseLimits& limits);
ParseResult parse(std::string_view text, std::size_t depthLimit = maximumDepth);

}  // namespace orbiq::json

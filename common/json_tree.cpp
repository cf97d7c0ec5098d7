#include "common/json_tree.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace orbiq::json {

const Value* Value::find(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

Value* Value::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(name));
}

bool isIntegerLiteral(std::string_view literal) {
  if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
  if (literal.empty()) return false;
  for (char c : literal) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::int64_t> integerValue(std::string_view literal) {
  const bool negative = !literal.empty() && literal.front() == '-';
  std::string_view digits = literal.substr(negative ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  // One pass, no library call: ports and counts are read by the hundred.
  // Leading zeros count for nothing; past nineteen digits no value fits, and
  // up to there the magnitude fits unsigned 64 bits without overflow.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 19) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
  if (magnitude > largest + std::uint64_t{negative ? 1U : 0U}) return std::nullopt;
  // Negated in unsigned arithmetic, so the most negative value needs no special case.
  return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

namespace {

// Walks the text for nlohmann's lexer and remembers how far it has read, so the
// exact literal of an integer can be cut from the text: the lexer reports "-0"
// as the integer 0 and hands out no literal for integers at all.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* position, const char** furthest) : position_(position), furthest_(furthest) {}
  reference operator*() const { return *position_; }
  TrackingIterator& operator++() {
    *furthest_ = ++position_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return position_ == other.position_; }
  bool operator!=(const TrackingIterator& other) const { return position_ != other.position_; }

 private:
  const char* position_;
  const char** furthest_;
};

bool isIntegerCharacter(char c) { return (c >= '0' && c <= '9') || c == '-'; }

// Builds the tree from nlohmann's SAX events; strings are moved out of the
// lexer rather than copied, which matters for multi-megabyte documents.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  TreeBuilder(std::string_view text, const char* const* furthest, const ParseLimits& limits)
      : text_(text), furthest_(furthest), limits_(limits) {}

  bool null() { return place(Value{}); }
  bool boolean(bool flag) {
    Value value;
    value.kind = Value::Kind::boolean;
    value.boolean = flag;
    return place(std::move(value));
  }
  bool number_integer(number_integer_t) { return placeNumber(integerLiteral()); }
  bool number_unsigned(number_unsigned_t) { return placeNumber(integerLiteral()); }
  bool number_float(number_float_t, const string_t& literal) { return placeNumber(literal); }
  bool string(string_t& text) {
    Value value;
    value.kind = Value::Kind::string;
    value.text = std::move(text);
    return place(std::move(value));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::Kind::object); }
  bool key(string_t& name) {
    pendingKey_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    error_ = error.what();
    // With nothing open and a root stored, the value itself was complete.
    afterValue_ = root_.has_value() && open_.empty();
    return false;
  }

  std::optional<Value> takeRoot() { return std::move(root_); }
  std::string error() const { return error_.empty() ? "invalid JSON" : error_; }
  bool failedAfterValue() const { return afterValue_; }

 private:
  // The integer just lexed ends where the lexer stopped reading, less the one
  // character it looked ahead (none when it reached the end of the text).
  std::string integerLiteral() const {
    const char* begin = text_.data();
    const char* end = *furthest_;
    if (end > begin && !(end == text_.data() + text_.size() && isIntegerCharacter(end[-1]))) --end;
    const char* start = end;
    while (start > begin && isIntegerCharacter(start[-1])) --start;
    return std::string(start, end);
  }

  bool placeNumber(std::string literal) {
    Value value;
    value.kind = Value::Kind::number;
    value.text = std::move(literal);
    return place(std::move(value));
  }

  // Children wait on one shared stack until their container closes; the
  // container then takes them in a list of exactly their number. No list is
  // regrown while it fills, and each container's children sit together.
  struct OpenContainer {
    Value::Kind kind;
    std::size_t firstItem;    // into items_
    std::size_t firstMember;  // into members_
    std::string key;          // its name in the enclosing object
  };

  // Puts a finished value into the open container, or makes it the root.
  void store(Value&& value, std::string&& key) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().kind == Value::Kind::array) {
      items_.push_back(std::move(value));
    } else {
      members_.push_back(Member{std::move(key), std::move(value)});
    }
  }

  // Counted before anything is stored, so the limit bounds what is built.
  bool countValue() {
    if (values_ >= limits_.values) {
      error_ = "exceeded max values";
      return false;
    }
    ++values_;
    return true;
  }

  bool place(Value&& value) {
    if (!countValue()) return false;
    store(std::move(value), std::move(pendingKey_));
    return true;
  }

  bool open(Value::Kind kind) {
    if (open_.size() >= limits_.depth) {
      error_ = "exceeded max depth";
      return false;
    }
    if (!countValue()) return false;
    open_.push_back(OpenContainer{kind, items_.size(), members_.size(), std::move(pendingKey_)});
    return true;
  }

  bool close() {
    OpenContainer closing = std::move(open_.back());
    open_.pop_back();
    Value container;
    container.kind = closing.kind;
    if (closing.kind == Value::Kind::array) {
      container.items.reserve(items_.size() - closing.firstItem);
      for (std::size_t i = closing.firstItem; i < items_.size(); ++i) container.items.push_back(std::move(items_[i]));
      items_.resize(closing.firstItem);
    } else {
      container.members.reserve(members_.size() - closing.firstMember);
      for (std::size_t i = closing.firstMember; i < members_.size(); ++i) {
        container.members.push_back(std::move(members_[i]));
      }
      members_.resize(closing.firstMember);
    }
    store(std::move(container), std::move(closing.key));
    return true;
  }

  std::string_view text_;
  const char* const* furthest_;
  const ParseLimits limits_;
  std::size_t values_ = 0;
  std::optional<Value> root_;
  std::vector<OpenContainer> open_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string pendingKey_;
  std::string error_;
  bool afterValue_ = false;
};

}  // namespace

ParseResult parse(std::string_view text, std::size_t depthLimit) {
  return parse(text, ParseLimits{depthLimit});
}

ParseResult parse(std::string_view text, const ParseLimits& limits) {
  // nlohmann skips a byte-order mark; JSON text proper must not carry one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return {std::nullopt, "byte-order mark before the value"};
  }
  const char* furthest = text.data();
  TreeBuilder builder(text, &furthest, limits);
  const TrackingIterator begin(text.data(), &furthest);
  const TrackingIterator end(text.data() + text.size(), &furthest);
  bool accepted = false;
  try {
    accepted = nlohmann::json::sax_parse(begin, end, &builder,
                                         nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& error) {
    return {std::nullopt, error.what(), builder.failedAfterValue()};
  }
  if (!accepted) return {std::nullopt, builder.error(), builder.failedAfterValue()};
  auto root = builder.takeRoot();
  if (!root) return {std::nullopt, "no value", false};
  return {std::move(root), {}, false};
}

}  // namespace orbiq::json

#pragma once

#include <memory>
#include <string_view>

namespace orbiq {

// A regular expression (PCRE2 syntax) that must match a whole text: no trailing
// line feed is tolerated. Compiled once, usable from any thread; matching never
// recurses on the stack, so hostile multi-megabyte input is safe.
class TextPattern {
 public:
  enum class Case { sensitive, insensitive };

  // Throws std::invalid_argument for an expression that does not compile.
  explicit TextPattern(std::string_view expression, Case letterCase = Case::sensitive);
  ~TextPattern();
  TextPattern(TextPattern&&) noexcept;
  TextPattern& operator=(TextPattern&&) noexcept;

  bool matchesWhole(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace orbiq

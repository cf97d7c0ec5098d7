#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orbiq {

// A regular expression (PCRE2 syntax) searched for anywhere in a text, for
// rewriting every match. Byte semantics without UTF mode: classes such as \w,
// \d and \s are ASCII, and bytes of other characters never match them, so
// UTF-8 text and stray invalid bytes pass through untouched. Compiled once and
// JIT-compiled; usable from any thread.
class SearchPattern {
 public:
  enum class Case { sensitive, insensitive };

  // One match: group 0 is the whole match; an unset group is empty.
  class Match {
   public:
    std::string_view group(int index) const;

   private:
    friend class SearchPattern;
    std::string_view subject_;
    const std::size_t* offsets_ = nullptr;
    int groupCount_ = 0;
  };

  // Appends the replacement of one match to the output.
  using Replacer = std::function<void(const Match& match, std::string& output)>;

  // Throws std::invalid_argument for an expression that does not compile.
  explicit SearchPattern(std::string_view expression, Case letterCase = Case::sensitive);
  ~SearchPattern();
  SearchPattern(SearchPattern&&) noexcept;
  SearchPattern& operator=(SearchPattern&&) noexcept;

  // What becomes of the text not yet searched when matching fails (PCRE2's
  // resource limits, say): kept as it is, or replaced by "***" so that a
  // redaction fails closed.
  enum class OnFailure { keepRest, hideRest };

  // Every non-overlapping match from left to right replaced; the text between
  // matches copied unchanged. An empty match advances by one byte. A matching
  // failure ends the search and treats the rest as onFailure says.
  std::string replaceAll(std::string_view text, const Replacer& replacer,
                         OnFailure onFailure = OnFailure::keepRest) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace orbiq

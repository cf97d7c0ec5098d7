#include "common/search_pattern.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

std::string bracketGroupOne(const SearchPattern& pattern, std::string_view text) {
  return pattern.replaceAll(text, [](const SearchPattern::Match& match, std::string& output) {
    output += '[';
    output += match.group(1);
    output += ']';
  });
}

TEST(SearchPattern, ReplacesEveryMatchLeftToRightAndKeepsTheRest) {
  const SearchPattern digits("(\\d+)");
  EXPECT_EQ(bracketGroupOne(digits, "a1b22c333"), "a[1]b[22]c[333]");
  EXPECT_EQ(bracketGroupOne(digits, "none"), "none");
  EXPECT_EQ(bracketGroupOne(digits, ""), "");
  // Text around matches, including bytes that are not UTF-8, passes unchanged.
  EXPECT_EQ(bracketGroupOne(digits, "\xe4\xb8\xad""7\xff"), "\xe4\xb8\xad[7]\xff");
}

TEST(SearchPattern, CaseModeAndUnsetGroups) {
  const SearchPattern insensitive("bearer (x)?", SearchPattern::Case::insensitive);
  EXPECT_EQ(bracketGroupOne(insensitive, "BEARER x BeArEr y"), "[x] []y");
  const SearchPattern sensitive("bearer ");
  EXPECT_EQ(bracketGroupOne(sensitive, "BEARER bearer "), "BEARER []");
}

TEST(SearchPattern, EmptyMatchesAdvanceOneByte) {
  const SearchPattern maybe("(x*)");
  EXPECT_EQ(bracketGroupOne(maybe, "ab"), "[]a[]b[]");
  EXPECT_EQ(bracketGroupOne(maybe, "xxa"), "[xx][]a[]");
}

TEST(SearchPattern, LookBehindSeesTheTextBeforeTheSearchStart) {
  // The second "ab" follows a "b" of the first match, so the look-behind refuses it.
  const SearchPattern notAfterB("(?<!b)(ab)");
  EXPECT_EQ(bracketGroupOne(notAfterB, "abab cab"), "[ab]ab c[ab]");
}

TEST(SearchPattern, AMatchingFailureKeepsOrHidesTheRest) {
  // Nested quantifiers on a long run of "a" without a "b" exceed PCRE2's match limit.
  const SearchPattern explosive("(x)|(?:a+)+b");
  const std::string text = "x " + std::string(40, 'a') + " secret";
  EXPECT_EQ(bracketGroupOne(explosive, text), "[x]" + text.substr(1)) << "kept by default";
  const std::string hidden = explosive.replaceAll(
      text, [](const SearchPattern::Match& match, std::string& output) { output += "[" + std::string(match.group(1)) + "]"; },
      SearchPattern::OnFailure::hideRest);
  EXPECT_EQ(hidden, "[x]***") << "nothing that was not examined survives";
}

TEST(SearchPattern, BadExpressionThrows) { EXPECT_THROW(SearchPattern("(unclosed"), std::invalid_argument); }

}  // namespace
}  // namespace orbiq

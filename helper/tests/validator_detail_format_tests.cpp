/*
 * Pins the exact text that quote and plain produce when caller input is repeated in a detail.
 * quote wraps text in double quotes and escapes what would not print, while plain renders a parsed
 * JSON value in brackets without quoting strings. Both keep at most echoedTextLimit bytes and then
 * append three dots, which the last two tests check with oversized input.
 */
#include "helper/validator/detail_format.h"

#include <gtest/gtest.h>

namespace nexgate::detail_format {
namespace {

TEST(DetailFormat, QuotesWithBackslashEscapes) {
  struct Case {
    // A std::string because one case contains a NUL, where a C string would end.
    std::string text;
    const char* quotedForm;
  };
  for (const Case& c : {
           Case{"", R"("")"},
           Case{"node-0", R"("node-0")"},
           Case{"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
           Case{"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
           Case{std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
           Case{"中文 é", "\"中文 é\""},
           Case{"\xc2\xa0|\xe2\x80\x8b|\xef\xbb\xbf", R"("\u00a0|\u200b|\ufeff")"},
           Case{"\xc2\x85", R"("\u0085")"},
           Case{"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // a tag character, format category
           Case{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
           Case{"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
           Case{"a\xffz", R"("a\xffz")"},
           Case{"\xe4\xb8", R"("\xe4\xb8")"},          // cut short
           Case{"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
           Case{"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
       }) {
    EXPECT_EQ(quote(c.text), c.quotedForm);
  }
}

TEST(DetailFormat, PlainFormOfValues) {
  struct Case {
    const char* json;
    const char* plainForm;
  };
  for (const Case& c : {
           // Numbers keep their typed spelling. Keys sort by byte, which puts B before a, and a
           // repeated key keeps its last value, so b ends as map[z:0].
           Case{R"("vmess")", "vmess"},
           Case{R"("")", ""},
           Case{"1.50", "1.50"},
           Case{"-2e3", "-2e3"},
           Case{"true", "true"},
           Case{"null", "<nil>"},
           Case{R"([])", "[]"},
           Case{R"(["a", 1, null, [false]])", "[a 1 <nil> [false]]"},
           Case{R"({})", "map[]"},
           Case{R"({"b": {"y": 2, "x": [1]}, "a": "t", "B": null, "b": {"z": 0}})", "map[B:<nil> a:t b:map[z:0]]"},
       }) {
    const auto parsed = orbiq::json::parse(c.json);
    ASSERT_TRUE(parsed.value) << c.json;
    EXPECT_EQ(plain(&*parsed.value), c.plainForm) << c.json;
  }
  EXPECT_EQ(plain(nullptr), "<nil>");
}

TEST(DetailFormat, PlainFormOfTheDeepestValueIsCut) {
  const std::size_t depth = orbiq::json::maximumDepth;
  const auto parsed = orbiq::json::parse(std::string(depth, '[') + std::string(depth, ']'));
  ASSERT_TRUE(parsed.value);
  EXPECT_EQ(plain(&*parsed.value), std::string(echoedTextLimit, '[') + "...");
}

// A client's own text comes back in a detail as a short prefix only: the
// detail is answered, logged and written to disk, and "<" alone grows sixfold
// on the wire.
TEST(DetailFormat, RepeatsOnlyAShortPrefixOfLongCallerText) {
  const std::string huge(1 << 20, '<');
  EXPECT_EQ(quote(huge), "\"" + std::string(echoedTextLimit, '<') + "\"...");
  // Text of exactly the limit is whole, so no dots follow.
  EXPECT_EQ(quote(std::string(echoedTextLimit, 'a')), "\"" + std::string(echoedTextLimit, 'a') + "\"");

  // A cut never splits a character: 21 three-byte characters fill 63 bytes, the 22nd would pass 64.
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "中";
  std::string kept;
  for (int i = 0; i < 21; ++i) kept += "中";
  EXPECT_EQ(quote(chinese), "\"" + kept + "\"...");

  const auto list = orbiq::json::parse("[\"" + huge + "\", 1, 2]");
  ASSERT_TRUE(list.value);
  // The opening bracket uses one byte of the limit, leaving 63 for the string.
  EXPECT_EQ(plain(&*list.value), "[" + std::string(echoedTextLimit - 1, '<') + "...");
  std::string zeros = "[0";
  for (int i = 0; i < 100000; ++i) zeros += ",0";
  const auto many = orbiq::json::parse(zeros + "]");
  ASSERT_TRUE(many.value);
  EXPECT_EQ(plain(&*many.value).size(), echoedTextLimit + 3);
}

}  // namespace
}  // namespace nexgate::detail_format

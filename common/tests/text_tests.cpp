#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orbiq {
namespace {

TEST(Text, TrimLowerAndCompare) {
  EXPECT_EQ(trimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(toLowerAscii("AbC-\xc3\x89"), "abc-\xc3\x89");
  EXPECT_TRUE(equalsIgnoreCaseAscii("Api.Example.COM", "api.example.com"));
  EXPECT_FALSE(equalsIgnoreCaseAscii("api", "apix"));
}

TEST(Text, TrimWhiteSpaceTakesUnicodeSpaces) {
  const std::pair<std::string, std::string> rows[] = {
      {" \t x y \r\n", "x y"},
      {"\u3000a@b.cn\u3000", "a@b.cn"},
      {"\u00A0\u0085\u2028\u202F\u205F\uFEFFx\u1680\u200A", "x"},
      {"a\u3000b", "a\u3000b"},
      {"\u3000\u3000", ""},
      {"\u200B", "\u200B"},  // a zero-width space is no white space
      {" \xFF\xFE ", "\xFF\xFE"},  // not UTF-8: ASCII white space only
      {"  hi \t\n", "hi"},
      {"\u3000\u00A0你好\u2003\uFEFF", "你好"},
      {"a \u3000 b", "a \u3000 b"},
      {" \u3000\u200A\r\n", ""},
      {"\u4E00", "\u4E00"},
      {" \xFF ", "\xFF"},
      {"", ""},
  };
  for (const auto& [text, trimmed] : rows) EXPECT_EQ(trimWhiteSpace(text), trimmed) << text;
}

TEST(Text, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const Case& c : {Case{"plain", true}, Case{"\xe4\xb8\xad\xe6\x96\x87", true}, Case{"\xf0\x9f\x98\x80", true},
                        Case{"\xe4\xb8", false}, Case{"\xc0\xaf", false}, Case{"\xed\xa0\x80", false},
                        Case{"\xf4\x90\x80\x80", false}, Case{"\xff", false}, Case{"\x80", false}}) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
  }
}

}  // namespace
}  // namespace orbiq

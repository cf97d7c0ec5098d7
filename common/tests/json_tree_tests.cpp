#include "common/json_tree.h"

#include <gtest/gtest.h>

namespace orbiq::json {
namespace {

TEST(JsonTree, KeepsMemberOrderRepeatsAndNumberLiterals) {
  const auto parsed = parse(R"({"b":1500.0,"a":1e3,"b":[true,null,"x"],"c":-7,"d":18446744073709551615})");
  ASSERT_TRUE(parsed.value) << parsed.error;
  const Value& root = *parsed.value;
  ASSERT_EQ(root.members.size(), 5u);
  EXPECT_EQ(root.members[0].name, "b");
  EXPECT_EQ(root.members[0].value.text, "1500.0");
  EXPECT_EQ(root.members[1].value.text, "1e3");
  EXPECT_EQ(root.members[3].value.text, "-7");
  EXPECT_EQ(root.members[4].value.text, "18446744073709551615");
  const Value* last = root.find("b");
  ASSERT_NE(last, nullptr);
  ASSERT_TRUE(last->isArray());
  ASSERT_EQ(last->items.size(), 3u);
  EXPECT_TRUE(last->items[0].boolean);
  EXPECT_TRUE(last->items[1].isNull());
  EXPECT_EQ(last->items[2].text, "x");
  EXPECT_EQ(root.find("missing"), nullptr);
}

TEST(JsonTree, RejectsWhatIsNotExactlyOneValue) {
  for (const char* text : {"", " ", "{} x", "{}{}", "{\"a\":}", "[1,]", "'a'", "\xEF\xBB\xBF{}", "{\"a\":\"\xff\"}",
                           "nul", "01", "1.", "\"\\x\""}) {
    EXPECT_FALSE(parse(text).value) << text;
  }
  EXPECT_TRUE(parse(" \t{}\r\n").value);
  EXPECT_TRUE(parse("null").value->isNull());
}

TEST(JsonTree, TellsTrailingDataFromABrokenValue) {
  struct Case {
    const char* text;
    bool trailing;
  };
  for (const Case& c : {Case{"{} x", true}, Case{"{}{}", true}, Case{"null 1", true}, Case{"[1]]", true},
                        Case{"{}\n\xff", true}, Case{"{\"a\":1", false}, Case{"{\"a\" 1}", false},
                        Case{"[1,]", false}, Case{"", false}, Case{" ", false}, Case{"\xEF\xBB\xBF{}", false}}) {
    const auto parsed = parse(c.text);
    EXPECT_FALSE(parsed.value) << c.text;
    EXPECT_EQ(parsed.trailingData, c.trailing) << c.text;
  }
  EXPECT_FALSE(parse("{} \r\n\t").trailingData);
}

TEST(JsonTree, RefusesNestingPastTheLimitInsteadOfExhaustingTheStack) {
  const std::string deep(100000, '[');
  const auto parsed = parse(deep + std::string(100000, ']'));
  EXPECT_FALSE(parsed.value);
  EXPECT_EQ(parsed.error, "exceeded max depth");
  const std::string allowed = std::string(maximumDepth, '[') + std::string(maximumDepth, ']');
  EXPECT_TRUE(parse(allowed).value);
}

TEST(JsonTree, StopsAtTheValueLimitCountingContainersAndScalarsAlike) {
  struct Case {
    const char* text;
    std::size_t values;  // what the document holds
  };
  for (const Case& c : {Case{"0", 1}, Case{"[0,0]", 3}, Case{"[[],{}]", 3}, Case{"{\"a\":{\"b\":[1,\"x\"]}}", 5},
                        Case{"[null,true,false]", 4}}) {
    EXPECT_TRUE(parse(c.text, ParseLimits{maximumDepth, c.values}).value) << c.text;
    const auto over = parse(c.text, ParseLimits{maximumDepth, c.values - 1});
    EXPECT_FALSE(over.value) << c.text;
    EXPECT_EQ(over.error, "exceeded max values") << c.text;
  }
}

TEST(JsonTree, IntegerLiterals) {
  struct Case {
    const char* literal;
    std::optional<std::int64_t> value;
  };
  for (const Case& c : {Case{"0", 0}, Case{"-12", -12}, Case{"9223372036854775807", INT64_MAX},
                        Case{"9223372036854775808", std::nullopt}, Case{"1.0", std::nullopt},
                        Case{"1e3", std::nullopt}, Case{"-", std::nullopt}, Case{"", std::nullopt},
                        Case{"-0", 0}, Case{"-9223372036854775808", INT64_MIN},
                        Case{"-9223372036854775809", std::nullopt}, Case{"18446744073709551616", std::nullopt},
                        Case{"99999999999999999999", std::nullopt}, Case{"007", 7},
                        Case{"0000000000000000000000000012", 12}, Case{"-00000000000000000000009223372036854775808", INT64_MIN},
                        Case{"+1", std::nullopt}, Case{"1-", std::nullopt}, Case{"--1", std::nullopt},
                        Case{" 1", std::nullopt}}) {
    EXPECT_EQ(integerValue(c.literal), c.value) << c.literal;
  }
}

}  // namespace
}  // namespace orbiq::json

namespace orbiq::json {
namespace {

TEST(JsonTree, NumbersKeepTheirExactLiteral) {
  for (const char* literal : {"0", "-0", "7", "-12", "1500.0", "1e3", "-0.0", "1E-7", "18446744073709551615",
                              "18446744073709551616", "-9223372036854775808", "-9223372036854775809"}) {
    const std::string value(literal);
    for (const std::string& text : {value, " " + value + " ", "[" + value + "]", "{\"a\":" + value + ",\"b\":1}",
                                    "[" + value + "," + value + "]"}) {
      const auto parsed = parse(text);
      ASSERT_TRUE(parsed.value) << text;
      const Value* number = parsed.value->isNumber() ? &*parsed.value
                            : parsed.value->isArray() ? &parsed.value->items.front()
                                                      : &parsed.value->members.front().value;
      EXPECT_EQ(number->text, value) << text;
    }
  }
}

}  // namespace
}  // namespace orbiq::json

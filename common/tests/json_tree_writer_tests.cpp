#include "common/json_tree_writer.h"

#include "common/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace orbiq::json {
namespace {

std::string rewrite(std::string_view text) {
  const auto parsed = parse(text);
  EXPECT_TRUE(parsed.value) << parsed.error;
  return parsed.value ? writeCompact(*parsed.value) : std::string();
}

TEST(JsonTreeWriter, SortsMembersKeepsTheLastRepeatAndNumberLiterals) {
  EXPECT_EQ(rewrite(R"( { "b" : 1500.0, "a" : [1e3, -0.5E+2, 7], "b" : {"z":null,"_":true,"z":false}, "B" : "" } )"),
            R"({"B":"","a":[1e3,-0.5E+2,7],"b":{"_":true,"z":false}})");
  EXPECT_EQ(rewrite("{\"\xc3\xa9\":1,\"e\":2,\"E\":3}"), "{\"E\":3,\"e\":2,\"\xc3\xa9\":1}");
  EXPECT_EQ(rewrite("[]"), "[]");
  EXPECT_EQ(rewrite("{}"), "{}");
  EXPECT_EQ(rewrite("[[],{},[{}]]"), "[[],{},[{}]]");
}

// Siblings' orders are tried on the next object: a sibling with the same
// names in another order, with a repeat, or of another size must still come
// out sorted with the last repeat kept.
TEST(JsonTreeWriter, SiblingObjectsInAnyOrderComeOutSorted) {
  EXPECT_EQ(rewrite(R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"b":8},{"b":9,"a":0},{"a":1,"a":2},)"
                    R"({"c":1,"a":2},{"b":1,"c":2},{"b":1},{"b":1,"a":2,"c":3},[{"b":1,"a":2}],{}])"),
            R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"b":8},{"a":0,"b":9},{"a":2},)"
            R"({"a":2,"c":1},{"b":1,"c":2},{"b":1},{"a":2,"b":1,"c":3},[{"a":2,"b":1}],{}])");
  EXPECT_EQ(rewrite(R"({"x":{"b":1,"a":2},"y":[{"b":1,"a":2}],"z":{"a":1,"b":2,"a":3}})"),
            R"({"x":{"a":2,"b":1},"y":[{"a":2,"b":1}],"z":{"a":3,"b":2}})");
}

TEST(JsonTreeWriter, EscapesNamesAndStringsLikeTheCompactWriter) {
  EXPECT_EQ(rewrite(R"({"<k>":"a&b \"q\" \\ \n\t\u0001 \u2028 é"})"),
            "{\"\\u003ck\\u003e\":\"a\\u0026b \\\"q\\\" \\\\ \\n\\t\\u0001 \xe2\x80\xa8 \xc3\xa9\"}");
  Value broken;
  broken.kind = Value::Kind::string;
  broken.text = "ok\xff";
  EXPECT_EQ(writeCompact(broken), "\"ok\xef\xbf\xbd\"");
}

// Plain text is recognised a word at a time, the words of a short or odd-sized
// text overlapping: any byte at any place of a text of any length must be
// written as the compact writer does.
TEST(JsonTreeWriter, EveryByteAtEveryPlaceEscapesLikeTheCompactWriter) {
  for (std::size_t length = 1; length <= 40; ++length) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t place = 0; place < length; ++place) {
        Value value;
        value.kind = Value::Kind::string;
        value.text = std::string(length, 'a');
        value.text[place] = static_cast<char>(byte);
        ASSERT_EQ(writeCompact(value), writeCompactJson(nlohmann::json(value.text)))
            << "byte " << byte << " at " << place << " of " << length;
      }
    }
  }
}

// Small objects are ordered in place, large ones by a stable sort: both in byte
// order with the last of a repeated name kept.
TEST(JsonTreeWriter, OrdersSmallAndLargeObjectsAlike) {
  for (const int size : {2, 31, 32, 33, 200}) {
    std::string text = "{";
    nlohmann::json expected = nlohmann::json::object();
    for (int i = 0; i < size; ++i) {
      // Names repeat every seventh member, with a high byte among them.
      const std::string name = (i % 3 == 0 ? "\u00e9" : "k") + std::to_string((i * 5) % std::max(size - size / 7, 1));
      if (i > 0) text += ",";
      text += "\"" + name + "\":" + std::to_string(i);
      expected[nlohmann::json::parse("\"" + name + "\"").get<std::string>()] = i;
    }
    text += "}";
    EXPECT_EQ(rewrite(text), writeCompactJson(expected)) << size << " members";
  }
}

TEST(JsonTreeWriter, WritesTheDeepestDocumentTheParserAccepts) {
  const std::string deep = std::string(maximumDepth, '[') + std::string(maximumDepth, ']');
  EXPECT_EQ(rewrite(deep), deep);
}

}  // namespace
}  // namespace orbiq::json

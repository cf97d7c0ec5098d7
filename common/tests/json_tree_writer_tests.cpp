#include "common/json_tree_writer.h"

#include <gtest/gtest.h>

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

TEST(JsonTreeWriter, EscapesNamesAndStringsLikeTheCompactWriter) {
  EXPECT_EQ(rewrite(R"({"<k>":"a&b \"q\" \\ \n\t\u0001 \u2028 é"})"),
            "{\"\\u003ck\\u003e\":\"a\\u0026b \\\"q\\\" \\\\ \\n\\t\\u0001 \xe2\x80\xa8 \xc3\xa9\"}");
  Value broken;
  broken.kind = Value::Kind::string;
  broken.text = "ok\xff";
  EXPECT_EQ(writeCompact(broken), "\"ok\xef\xbf\xbd\"");
}

TEST(JsonTreeWriter, WritesTheDeepestDocumentTheParserAccepts) {
  const std::string deep = std::string(maximumDepth, '[') + std::string(maximumDepth, ']');
  EXPECT_EQ(rewrite(deep), deep);
}

}  // namespace
}  // namespace orbiq::json

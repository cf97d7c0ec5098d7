#include "common/json_writer.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

TEST(CompactJson, SortsMembersByByteOrderWithoutWhiteSpace) {
  const nlohmann::json value = {{"b", 1}, {"B", 2}, {"a", {{"z", true}, {"_", nullptr}}}, {"\xc3\xa9", "x"}};
  EXPECT_EQ(writeCompactJson(value), "{\"B\":2,\"a\":{\"_\":null,\"z\":true},\"b\":1,\"\xc3\xa9\":\"x\"}");
}

TEST(CompactJson, EscapesHtmlCharactersAndReplacesBrokenUtf8) {
  EXPECT_EQ(writeCompactJson("<a href=\"x\">&</a>"), R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")");
  // A byte-cut multi-byte character and a stray byte both become U+FFFD.
  EXPECT_EQ(writeCompactJson(std::string("ok\xe4\xb8") + "|\xff"), "\"ok\xef\xbf\xbd|\xef\xbf\xbd\"");
  EXPECT_EQ(writeCompactJson(std::string("a\x01\n", 3)), R"("a\u0001\n")");
}

}  // namespace
}  // namespace orbiq

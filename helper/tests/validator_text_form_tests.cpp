/*
 * Holds isTagText and isShadowsocksPassword to the answers that two regular expressions give. Each
 * test walks a table of texts with their expected answers and asks both the reader and the pattern
 * about each one, so a failure shows which of the two moved. Neither test changes shared state, so
 * they can run in any order.
 */
#include "helper/validator/text_forms.h"

#include "common/text_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace nexgate::validation {
namespace {

// The byte-by-byte readings must answer exactly as these patterns do.
const orbiq::TextPattern tagPattern{R"(^[a-z0-9-]{1,32}$)"};
// One key is 43 base64 characters and a closing equals sign, 44 in all. With the optional second
// key after a colon the text is 44 + 1 + 44 = 89 characters; no other length can match.
const orbiq::TextPattern passwordPattern{R"(^[A-Za-z0-9+/]{43}=(?::[A-Za-z0-9+/]{43}=)?$)"};

struct Case {
  std::string text;
  bool accepted;
};

TEST(TextForms, TagsAreReadAsThePatternReadsThem) {
  using namespace std::string_literals;
  // The text "node\n" is here because the dollar sign in many regex engines also matches before a
  // final newline. The text with a zero byte needs the s suffix, or it would end at "no" and be
  // accepted.
  for (const Case& c : {
           Case{"node-1", true},
           Case{"-", true},
           Case{std::string(32, 'a'), true},
           Case{"", false},
           Case{std::string(33, 'a'), false},
           Case{"Node", false},
           Case{"node_1", false},
           Case{"node 1", false},
           Case{"node\n", false},
           Case{"no\0de"s, false},
           Case{"n\xC3\xA9", false},
           Case{"node.1", false},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isTagText(c.text), c.accepted);
    EXPECT_EQ(tagPattern.matchesWhole(c.text), c.accepted);
  }
}

TEST(TextForms, PasswordsAreReadAsThePatternReadsThem) {
  using namespace std::string_literals;
  const std::string key = "dGhpcyBpcyBhIDMyIGJ5dGUga2V5IGZvciB0ZXN0cyE=";
  // The key without its equals sign, so the rows below can vary the ending alone. Cutting at 42
  // instead leaves room for one foreign character while the total stays at 44.
  const std::string body = key.substr(0, 43);
  for (const Case& c : {
           Case{key, true},
           Case{key + ":" + key, true},
           Case{std::string(43, '+') + "=", true},
           Case{std::string(43, '/') + "=:" + std::string(43, 'Z') + "=", true},
           Case{"", false},
           Case{body, false},
           Case{body + "==", false},
           Case{body + "A", false},
           Case{"=" + body, false},
           Case{key + ":", false},
           Case{":" + key, false},
           Case{key + key, false},
           Case{key + ";" + key, false},
           Case{key + ":" + key + ":" + key, false},
           Case{key + "\n", false},
           Case{key.substr(0, 42) + "-=", false},
           Case{key.substr(0, 42) + "\0="s, false},
           Case{key.substr(0, 42) + "\xC3=", false},
           Case{key + ":" + body + "A", false},
           Case{key.substr(0, 20) + "." + key.substr(21), false},
           Case{key + ":" + key.substr(0, 30) + "_" + key.substr(31), false},
           Case{body.substr(0, 42) + "=", false},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isShadowsocksPassword(c.text), c.accepted);
    EXPECT_EQ(passwordPattern.matchesWhole(c.text), c.accepted);
  }
}

}  // namespace
}  // namespace nexgate::validation

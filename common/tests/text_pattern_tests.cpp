#include "common/text_pattern.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace orbiq {
namespace {

TEST(TextPattern, MatchesTheWholeTextOnly) {
  const TextPattern tag("^[a-z0-9-]{1,32}$");
  struct Case {
    std::string text;
    bool matches;
  };
  for (const Case& c : {Case{"node-0", true}, Case{"", false}, Case{"node-0\n", false}, Case{"x node-0", false},
                        Case{"Node", false}, Case{std::string(32, 'a'), true}, Case{std::string(33, 'a'), false},
                        Case{std::string("ab\0c", 4), false}, Case{"\xff", false}}) {
    EXPECT_EQ(tag.matchesWhole(c.text), c.matches) << c.text;
  }
  // Without anchors in the expression the match is still whole-text.
  EXPECT_FALSE(TextPattern("[0-9]+").matchesWhole("12a"));
  EXPECT_TRUE(TextPattern("[0-9]+").matchesWhole("12"));
}

TEST(TextPattern, CaseInsensitiveAndBadExpressions) {
  EXPECT_TRUE(TextPattern("^abc$", TextPattern::Case::insensitive).matchesWhole("AbC"));
  EXPECT_FALSE(TextPattern("^abc$").matchesWhole("AbC"));
  EXPECT_THROW(TextPattern("(unclosed"), std::invalid_argument);
}

TEST(TextPattern, HugeHostileInputFailsSafely) {
  const TextPattern host(R"(^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$)");
  std::string labels;
  for (int i = 0; i < 2'000'000; ++i) labels += "a.";
  EXPECT_FALSE(host.matchesWhole(labels + "1"));
  EXPECT_TRUE(host.matchesWhole("api.example.com"));
}

TEST(TextPattern, SharedAcrossThreads) {
  const TextPattern digits("^[0-9]+$");
  std::vector<std::thread> threads;
  std::atomic<int> matched{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) matched += digits.matchesWhole(std::to_string(i)) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matched, 4000);
}

}  // namespace
}  // namespace orbiq

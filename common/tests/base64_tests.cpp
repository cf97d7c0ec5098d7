#include "common/base64.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

TEST(Base64, RoundTripsEveryRemainderInBothAlphabets) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    bytes.push_back(static_cast<char>(i * 37 + 250));
    for (auto alphabet : {Base64Alphabet::standard, Base64Alphabet::urlSafe}) {
      const std::string encoded = base64Encode(bytes, alphabet);
      EXPECT_EQ(encoded.size() % 4, 0u);
      EXPECT_EQ(base64Decode(encoded, alphabet), bytes);
    }
  }
}

TEST(Base64, KnownVectors) {
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  EXPECT_EQ(base64Encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64Encode("\xfb\xff", Base64Alphabet::urlSafe), "-_8=");
  EXPECT_EQ(base64Decode(""), std::string());
}

TEST(Base64, RejectsAnythingButStrictPaddedText) {
  for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "=Zg=", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm9*", "-_8="}) {
    EXPECT_EQ(base64Decode(text), std::nullopt) << text;
  }
  EXPECT_EQ(base64Decode("+/8=", Base64Alphabet::urlSafe), std::nullopt);
}

}  // namespace
}  // namespace orbiq

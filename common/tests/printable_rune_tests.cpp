#include "common/printable_rune.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

TEST(PrintableRune, FollowsTheGeneralCategories) {
  struct Case {
    char32_t rune;
    bool printable;
  };
  for (const Case& c : {
           Case{U' ', true}, Case{U'~', true}, Case{0x1F, false}, Case{0x7F, false}, Case{0x85, false},
           Case{U'é', true}, Case{U'中', true}, Case{0x0301, true},   // combining mark
           Case{0x00A0, false}, Case{0x2028, false}, Case{0x3000, false},  // spaces other than U+0020
           Case{0x200B, false}, Case{0xFEFF, false},                      // format characters
           Case{0xE000, false}, Case{0x0378, false},                      // private use, unassigned
           Case{0xFFFD, true}, Case{0x1F600, true}, Case{0xD800, false}, Case{0x110000, false},
       }) {
    EXPECT_EQ(isPrintableRune(c.rune), c.printable) << std::hex << static_cast<unsigned>(c.rune);
  }
}

}  // namespace
}  // namespace orbiq

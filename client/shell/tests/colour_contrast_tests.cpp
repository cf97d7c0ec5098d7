#include "client/shell/colour_contrast.h"
#include "client/shell/theme_palette.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orbiq::shell {
namespace {

Rgb hex(std::string_view text) {
  const std::optional<Rgb> colour = parseHexColour(text);
  EXPECT_TRUE(colour.has_value()) << text;
  return colour.value_or(Rgb{});
}

TEST(ColourContrast, KnownPairs) {
  struct Case {
    const char* foreground;
    const char* background;
    double ratio;
  };
  const Case cases[] = {
      {"#000000", "#FFFFFF", 21.0},  {"#FFFFFF", "#000000", 21.0},  {"#777777", "#777777", 1.0},
      {"#767676", "#FFFFFF", 4.54},  {"#777777", "#FFFFFF", 4.48},  {"#595959", "#FFFFFF", 7.0},
      {"#FFFFFF", "#2563EB", 5.17},  {"#FF0000", "#FFFFFF", 4.0},   {"#0000FF", "#FFFFFF", 8.59},
  };
  for (const Case& known : cases) {
    EXPECT_NEAR(contrastRatio(hex(known.foreground), hex(known.background)), known.ratio, 0.01)
        << known.foreground << " on " << known.background;
  }
  EXPECT_DOUBLE_EQ(relativeLuminance(hex("#000000")), 0.0);
  EXPECT_DOUBLE_EQ(relativeLuminance(hex("#FFFFFF")), 1.0);
  // Below the sRGB curve's knee the channel is linear.
  EXPECT_NEAR(relativeLuminance(Rgb{10, 10, 10}), 10 / 255.0 / 12.92, 1e-9);
}

TEST(ColourContrast, ReadsOnlyFullHexColours) {
  EXPECT_EQ(parseHexColour("#2563eb"), (Rgb{0x25, 0x63, 0xEB}));
  for (const char* text : {"", "#FFF", "2563EB", "#2563EBFF", "#25G3EB", "#2563E"}) {
    EXPECT_FALSE(parseHexColour(text).has_value()) << text;
  }
}

TEST(ColourContrast, BlendMixesByOpacity) {
  EXPECT_EQ(blend(Rgb{0, 0, 0}, 0.38, Rgb{255, 255, 255}), (Rgb{158, 158, 158}));
  EXPECT_EQ(blend(Rgb{0, 0, 0}, 1.0, Rgb{255, 255, 255}), (Rgb{0, 0, 0}));
  EXPECT_EQ(blend(Rgb{0, 0, 0}, 0.0, Rgb{1, 2, 3}), (Rgb{1, 2, 3}));
  // The style's 38 % black hint on the light surface: the faint text it replaces.
  EXPECT_LT(contrastRatio(blend(Rgb{0, 0, 0}, 0.38, hex("#F6F7FB")), hex("#F6F7FB")), 3.0);
}

// Each theme's colours on what the screens draw them on.
TEST(ThemePalette, TextReadsAndTheDividerShowsInBothThemes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const ThemePalette& theme = themePalette(dark);
    const std::vector<std::string_view> backgrounds{theme.surface, theme.card, theme.panel, theme.panelHovered,
                                                    theme.panelPressed, theme.selectedFill, theme.bannerFill};
    for (const std::string_view text : {theme.secondaryText, theme.link, theme.danger, theme.warning,
                                        theme.success}) {
      for (const std::string_view background : backgrounds) {
        EXPECT_GE(contrastRatio(hex(text), hex(background)), 4.5) << text << " on " << background;
      }
    }
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {"#FFFFFF", theme.accent}, {"#FFFFFF", theme.badge}, {"#FFFFFF", theme.toastFill},
        {"#FFFFFF", theme.errorToastFill}, {"#FFFFFF", theme.connectedFill}, {"#FFFFFF", theme.failedFill},
        {theme.surface, theme.warning}, {theme.disabledText, theme.disabledFill}};
    for (const auto& [text, background] : pairs) {
      EXPECT_GE(contrastRatio(hex(text), hex(background)), 4.5) << text << " on " << background;
    }
    for (const std::string_view background : {theme.surface, theme.card}) {
      EXPECT_GE(contrastRatio(hex(theme.divider), hex(background)), 3.0) << "divider on " << background;
    }
    // Graphics that carry meaning show at 3:1: the brand-hued ones on every
    // background, the white marks on them, the close cross on its hover red.
    for (const std::string_view background : backgrounds) {
      EXPECT_GE(contrastRatio(hex(theme.icon), hex(background)), 3.0) << "icon on " << background;
    }
    EXPECT_GE(contrastRatio(hex("#FFFFFF"), hex(theme.icon)), 3.0) << "a tick on the icon colour";
    EXPECT_GE(contrastRatio(hex("#FFFFFF"), hex(theme.closeHoverFill)), 3.0) << "the close cross";
    // The veil darkens what lies behind a dialog, and the dialog's card stands apart from it.
    const Rgb dimmed = blend(hex(theme.dimming), theme.dimmingOpacity, hex(theme.surface));
    EXPECT_LT(contrastRatio(dimmed, Rgb{0, 0, 0}), contrastRatio(hex(theme.surface), Rgb{0, 0, 0}));
    EXPECT_GT(contrastRatio(hex(theme.card), dimmed), 1.2) << "the dialog on the veil";
    // A disabled button still stands apart from the surface it sits on.
    EXPECT_NE(theme.disabledFill, theme.surface);
  }
}

}  // namespace
}  // namespace orbiq::shell

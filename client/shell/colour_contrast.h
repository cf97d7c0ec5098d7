#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbiq::shell {

// An opaque sRGB colour, 8 bits a channel.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#RRGGBB" (case-insensitive); nothing for any other form.
std::optional<Rgb> parseHexColour(std::string_view text);

// The colour's relative luminance as WCAG 2 defines it: 0 for black, 1 for white.
double relativeLuminance(Rgb colour);

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(Rgb first, Rgb second);

// The colour seen where a foreground of that opacity covers the background.
Rgb blend(Rgb foreground, double opacity, Rgb background);

}  // namespace orbiq::shell

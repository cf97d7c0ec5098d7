#include "client/shell/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace orbiq::shell {

namespace {

int hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// An sRGB channel back to linear light.
double linear(std::uint8_t channel) {
  const double value = channel / 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

std::uint8_t mix(std::uint8_t foreground, double opacity, std::uint8_t background) {
  return static_cast<std::uint8_t>(std::lround(foreground * opacity + background * (1.0 - opacity)));
}

}  // namespace

std::optional<Rgb> parseHexColour(std::string_view text) {
  if (text.size() != 7 || text.front() != '#') return std::nullopt;
  std::uint8_t channels[3]{};
  for (std::size_t index = 0; index < 3; ++index) {
    const int high = hexDigit(text[1 + index * 2]);
    const int low = hexDigit(text[2 + index * 2]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[index] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

double relativeLuminance(Rgb colour) {
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double contrastRatio(Rgb first, Rgb second) {
  const double one = relativeLuminance(first);
  const double other = relativeLuminance(second);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

Rgb blend(Rgb foreground, double opacity, Rgb background) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  return {mix(foreground.red, opacity, background.red), mix(foreground.green, opacity, background.green),
          mix(foreground.blue, opacity, background.blue)};
}

}  // namespace orbiq::shell

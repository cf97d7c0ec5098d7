#include "client/shell/theme_palette.h"

namespace orbiq::shell {

namespace {

constexpr ThemePalette light{
    .surface = "#F6F7FB",
    .card = "#FFFFFF",
    .cardBorder = "#E3E6EE",
    .panel = "#EDEDF1",
    .panelHovered = "#E5E6EA",
    .panelPressed = "#DCDDE1",
    .secondaryText = "#4E5461",
    .divider = "#80868F",
    .accent = "#1D4ED8",
    .icon = "#1D4ED8",
    .link = "#1E40AF",
    .selectedFill = "#DDE5F9",
    .danger = "#B3261E",
    .warning = "#8A4B00",
    .success = "#12703A",
    .badge = "#D32F2F",
    .bannerFill = "#FFF6E5",
    .bannerBorder = "#F5D9A8",
    .disabledFill = "#D1D1D4",
    .disabledText = "#474C57",
    .toastFill = "#323232",
    .errorToastFill = "#C62828",
    .connectedFill = "#15803D",
    .failedFill = "#C62828",
    .windowBorder = "#BDBDBD",
    .closeHoverFill = "#E81123",
    .dimming = "#000000",
    .dimmingOpacity = 0.45,
};

constexpr ThemePalette dark{
    .surface = "#111318",
    .card = "#1C1F26",
    .cardBorder = "#2A2E37",
    .panel = "#1A1C20",
    .panelHovered = "#1F2126",
    .panelPressed = "#26282D",
    .secondaryText = "#A3A9B6",
    .divider = "#646A78",
    .accent = "#1D4ED8",
    // The accent itself reads about 2.5:1 on the dark greys.
    .icon = "#4F7FE8",
    .link = "#7FA8FF",
    .selectedFill = "#16213A",
    .danger = "#FF8A80",
    .warning = "#F0A830",
    .success = "#4ADE80",
    .badge = "#D32F2F",
    .bannerFill = "#2A2216",
    .bannerBorder = "#5C4520",
    .disabledFill = "#373A40",
    .disabledText = "#B4BAC6",
    .toastFill = "#323232",
    .errorToastFill = "#C62828",
    .connectedFill = "#15803D",
    .failedFill = "#C62828",
    .windowBorder = "#3A3F4A",
    .closeHoverFill = "#E81123",
    // Black in both themes: the style's own dark-theme veil is a light grey that washes the page out.
    .dimming = "#000000",
    .dimmingOpacity = 0.45,
};

}  // namespace

const ThemePalette& themePalette(bool isDark) { return isDark ? dark : light; }

}  // namespace orbiq::shell

#include "client/shell/screens/theme.h"

#include "client/shell/theme_palette.h"

namespace orbiq::shell {

namespace {

QColor colour(std::string_view hex) { return QColor(QLatin1String(hex.data(), static_cast<qsizetype>(hex.size()))); }

}  // namespace

void Theme::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  emit changed();
}

QColor Theme::surface() const { return colour(themePalette(dark_).surface); }
QColor Theme::card() const { return colour(themePalette(dark_).card); }
QColor Theme::cardBorder() const { return colour(themePalette(dark_).cardBorder); }
QColor Theme::panel() const { return colour(themePalette(dark_).panel); }
QColor Theme::panelHovered() const { return colour(themePalette(dark_).panelHovered); }
QColor Theme::panelPressed() const { return colour(themePalette(dark_).panelPressed); }
QColor Theme::secondaryText() const { return colour(themePalette(dark_).secondaryText); }
QColor Theme::divider() const { return colour(themePalette(dark_).divider); }
QColor Theme::accent() const { return colour(themePalette(dark_).accent); }
QColor Theme::link() const { return colour(themePalette(dark_).link); }
QColor Theme::selectedFill() const { return colour(themePalette(dark_).selectedFill); }
QColor Theme::danger() const { return colour(themePalette(dark_).danger); }
QColor Theme::warning() const { return colour(themePalette(dark_).warning); }
QColor Theme::success() const { return colour(themePalette(dark_).success); }
QColor Theme::badge() const { return colour(themePalette(dark_).badge); }
QColor Theme::bannerFill() const { return colour(themePalette(dark_).bannerFill); }
QColor Theme::bannerBorder() const { return colour(themePalette(dark_).bannerBorder); }
QColor Theme::disabledFill() const { return colour(themePalette(dark_).disabledFill); }
QColor Theme::disabledText() const { return colour(themePalette(dark_).disabledText); }
QColor Theme::toastFill() const { return colour(themePalette(dark_).toastFill); }
QColor Theme::errorToastFill() const { return colour(themePalette(dark_).errorToastFill); }
QColor Theme::windowBorder() const { return colour(themePalette(dark_).windowBorder); }
QColor Theme::icon() const { return colour(themePalette(dark_).icon); }
QColor Theme::closeHoverFill() const { return colour(themePalette(dark_).closeHoverFill); }
QColor Theme::dimming() const {
  QColor veil = colour(themePalette(dark_).dimming);
  veil.setAlphaF(static_cast<float>(themePalette(dark_).dimmingOpacity));
  return veil;
}

}  // namespace orbiq::shell

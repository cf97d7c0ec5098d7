#pragma once

#include <string_view>

namespace orbiq::shell {

// Every colour the screens draw with, beside what the Material style gives
// (its foreground and its controls), as "#RRGGBB". Text colours read at 4.5:1
// or more on every background they are drawn on; the divider and graphics
// that carry meaning show at 3:1.
struct ThemePalette {
  std::string_view surface;        // the window behind everything
  std::string_view card;           // raised sections
  std::string_view cardBorder;
  std::string_view panel;          // the grey cards of the home tab
  std::string_view panelHovered;
  std::string_view panelPressed;
  std::string_view secondaryText;  // hints, subtitles, screen titles, footnotes
  std::string_view divider;
  std::string_view accent;         // filled buttons, the connect button
  std::string_view icon;           // graphics in the brand's hue on the page: ticked boxes, the focus ring
  std::string_view link;           // text in the accent's hue
  std::string_view selectedFill;   // the selected sidebar tab
  std::string_view danger;         // error text and icons
  std::string_view warning;        // warning text and icons
  std::string_view success;        // the connected status
  std::string_view badge;          // the unread count, white on it
  std::string_view bannerFill;     // the activity bonus banner
  std::string_view bannerBorder;
  std::string_view disabledFill;   // the style's grey under a button that cannot be pressed yet
  std::string_view disabledText;
  std::string_view toastFill;      // the plain toast, white on it
  std::string_view errorToastFill;
  std::string_view connectedFill;  // the connect button while connected, white on it
  std::string_view failedFill;     // the connect button after a failure, white on it
  std::string_view windowBorder;
  std::string_view closeHoverFill;  // the title bar's close button under the pointer, its cross white
  std::string_view dimming;         // laid over the window behind a modal dialog, at dimmingOpacity
  double dimmingOpacity = 0;
};

const ThemePalette& themePalette(bool dark);

}  // namespace orbiq::shell

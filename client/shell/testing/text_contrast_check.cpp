#include "client/shell/testing/text_contrast_check.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "client/shell/colour_contrast.h"
#include "client/shell/testing/window_test_support.h"

namespace orbiq::shell::testing {

namespace {

Rgb rgb(QRgb pixel) {
  return {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
          static_cast<std::uint8_t>(qBlue(pixel))};
}

bool isTextItem(const QQuickItem* item) {
  return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

bool insideOverlay(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item->inherits("QQuickOverlay")) return true;
  }
  return false;
}

// The part of the item's rectangle that shows: within every clipping item above it.
QRectF shownArea(const QQuickItem* item) {
  QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  for (const QQuickItem* above = item->parentItem(); above != nullptr; above = above->parentItem()) {
    if (above->clip()) area &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
  }
  return area;
}

double shownOpacity(const QQuickItem* item) {
  double opacity = 1;
  for (; item != nullptr; item = item->parentItem()) opacity *= item->opacity();
  return opacity;
}

// Where the glyphs are: the content's box inside the paddings, by its alignment.
QRectF contentArea(const QQuickItem* item) {
  const auto number = [&](const char* name, double fallback) {
    const QVariant value = item->property(name);
    return value.isValid() ? value.toDouble() : fallback;
  };
  const double left = number("leftPadding", 0), right = number("rightPadding", 0);
  const double top = number("topPadding", 0), bottom = number("bottomPadding", 0);
  const double room = std::max(0.0, item->width() - left - right);
  const double height = std::max(0.0, item->height() - top - bottom);
  const double width = std::min(room, number("contentWidth", room));
  const double tall = std::min(height, number("contentHeight", height));
  const int horizontal = item->property("effectiveHorizontalAlignment").isValid()
                             ? item->property("effectiveHorizontalAlignment").toInt()
                             : item->property("horizontalAlignment").toInt();
  const int vertical = item->property("verticalAlignment").toInt();
  const double x = left + ((horizontal & Qt::AlignRight) ? room - width
                           : (horizontal & Qt::AlignHCenter) ? (room - width) / 2 : 0);
  const double y = top + ((vertical & Qt::AlignBottom) ? height - tall
                          : (vertical & Qt::AlignVCenter) ? (height - tall) / 2 : 0);
  return QRectF(x, y, width, tall);
}

}  // namespace

double drawnContrast(QColor one, QColor other) { return contrastRatio(rgb(one.rgb()), rgb(other.rgb())); }

TextColours measureTextColours(const QImage& image, const QRect& region) {
  std::unordered_map<QRgb, int> counts;
  const QRect inside = region.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  TextColours colours;
  if (counts.empty()) return colours;
  const auto background = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& one, const auto& other) { return one.second < other.second; });
  colours.background = QColor(background->first);
  colours.foreground = colours.background;
  const double backgroundLuminance = relativeLuminance(rgb(background->first));
  double farthest = 0;
  for (const auto& entry : counts) {
    const QRgb pixel = entry.first;
    // Blends at the glyphs' edges lie between the two; the ink is the extreme.
    const double distance = std::abs(relativeLuminance(rgb(pixel)) - backgroundLuminance);
    if (distance > farthest) {
      farthest = distance;
      colours.foreground = QColor(pixel);
    }
  }
  colours.ratio = drawnContrast(colours.foreground, colours.background);
  return colours;
}

std::vector<MeasuredText> measureVisibleText(QQuickWindow* window, const QImage& picture, bool onlyOverlay) {
  std::vector<MeasuredText> measured;
  const qreal scale = window->devicePixelRatio();
  // Text a popup (a toast, a dialog) lies over is hidden there, not faint.
  std::vector<QRectF> popups;
  forEachItem(window->contentItem(), [&](QQuickItem* item) {
    if (item->isVisible() && item->inherits("QQuickPopupItem")) {
      popups.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    }
  });
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    for (QQuickItem* child : item->childItems()) visit(child);
    if (!isTextItem(item) || (onlyOverlay && !insideOverlay(item)) || shownOpacity(item) < 0.05) return;
    const QString text = item->property("text").toString();
    // A lone pictograph ("⚡") is a graphic drawn in its font's own colours.
    if (std::none_of(text.begin(), text.end(), [](QChar character) { return character.isLetterOrNumber(); })) return;
    const QRectF glyphs = item->mapRectToScene(contentArea(item)) & shownArea(item) &
                          QRectF(QPointF(0, 0), QSizeF(window->size()));
    // Less than a line's sliver showing (scrolled almost away) is not read.
    if (glyphs.width() < 4 || glyphs.height() < 6) return;
    if (!insideOverlay(item) &&
        std::any_of(popups.begin(), popups.end(), [&](const QRectF& popup) { return popup.intersects(glyphs); })) {
      return;
    }
    const QRect region = QRectF(glyphs.topLeft() * scale, glyphs.size() * scale).toAlignedRect();
    measured.push_back({text, region, measureTextColours(picture, region)});
  };
  visit(window->contentItem());
  return measured;
}

void expectReadableText(QQuickWindow* window, const QImage& picture, const std::string& state, bool dimmed) {
  for (const MeasuredText& item : measureVisibleText(window, picture, dimmed)) {
    EXPECT_GE(item.colours.ratio, 4.5)
        << state << ": \"" << item.text.left(40).toStdString() << "\" reads "
        << std::round(item.colours.ratio * 100) / 100 << ":1, " << item.colours.foreground.name().toStdString()
        << " on " << item.colours.background.name().toStdString() << " at (" << item.region.x() << ", "
        << item.region.y() << ")";
  }
}

}  // namespace orbiq::shell::testing

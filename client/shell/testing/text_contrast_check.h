#pragma once

// Text contrast as drawn: every visible text item of a window measured in the
// rendered pixels inside its rectangle.
#include <QColor>
#include <QImage>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <string>
#include <vector>

namespace orbiq::shell::testing {

// The contrast ratio of two colours as drawn.
double drawnContrast(QColor one, QColor other);

struct TextColours {
  QColor background;  // the most frequent colour
  QColor foreground;  // the one farthest from it in luminance
  double ratio = 1;
};

// The colours of text drawn inside the region; a region with one colour reads 1:1.
TextColours measureTextColours(const QImage& image, const QRect& region);

struct MeasuredText {
  QString text;
  QRect region;  // device pixels in the picture
  TextColours colours;
};

// Each visible, non-empty text item (Text, Label, TextEdit, TextInput and the
// controls built on them) with what shows of it on screen. Under a modal
// dialog only the dialog's own text counts: the page behind is dimmed on purpose.
std::vector<MeasuredText> measureVisibleText(QQuickWindow* window, const QImage& picture, bool onlyOverlay);

// A test failure naming the state, the text and its ratio for each text item
// of the picture below 4.5:1.
void expectReadableText(QQuickWindow* window, const QImage& picture, const std::string& state, bool dimmed);

}  // namespace orbiq::shell::testing

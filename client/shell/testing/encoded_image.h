#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace orbiq::shell::testing {

// A picture of one colour with white lines every 20 rows, encoded in the
// format ("PNG", "JPG"): real image bytes for the chat's uploads.
inline QByteArray encodedImage(const char* format, QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  for (int y = 0; y < size.height(); y += 20) {
    for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, Qt::white);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace orbiq::shell::testing

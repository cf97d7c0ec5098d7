#include "host/app_icon.h"

#include <QImage>
#include <QPixmap>

namespace orbiq::host {

QIcon appIcon() {
  // Rendered from the brand artwork at build time at the largest size. Read
  // once and scaled here: QIcon::addFile with a size decodes the whole file
  // again for each size it is given.
  // Premultiplied first, as a pixmap holds it, so that scaling gives the same pixels.
  const QImage largest =
      QImage(QStringLiteral(":/orbiq/host/app.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QIcon icon;
  if (largest.isNull()) return icon;
  for (const int size : appIconSizes) {
    icon.addPixmap(QPixmap::fromImage(size == largest.width()
                                          ? largest
                                          : largest.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  return icon;
}

}  // namespace orbiq::host

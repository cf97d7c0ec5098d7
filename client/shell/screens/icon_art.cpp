/*
 * Turns an icon name and a colour into an image URL, and such a URL back into a drawn picture.
 * IconArt::source() packs both into the id, and InkedIconProvider::requestImage() splits that id,
 * recolours the SVG's text and renders it. The URLs resolve only on an engine where create() has
 * registered the provider.
 */
#include "client/shell/screens/icon_art.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QQmlEngine>

namespace orbiq::shell {

namespace {

constexpr char black[] = "\"#000\"";
const QString providerName = QStringLiteral("inked-icon");

}  // namespace

QByteArray inkedIcon(const QByteArray& drawing, const QColor& colour) {
  // A colour that is not opaque mixes with the drawing's black, and the lines
  // stay opaque: what the icons have always looked like.
  const QColor mixed = QColor::fromRgbF(colour.redF() * colour.alphaF(), colour.greenF() * colour.alphaF(),
                                        colour.blueF() * colour.alphaF());
  QByteArray inked = drawing;
  // Matches the attribute value with its quotes, so black spelled another way, such as #000000, is
  // left as it is. Red at half alpha, #80FF0000, goes in as #800000.
  inked.replace(black, "\"" + mixed.name(QColor::HexRgb).toLatin1() + "\"");
  return inked;
}

QString inkedIconId(const QString& name, const QColor& colour) {
  return name + QLatin1Char('/') + colour.name(QColor::HexArgb).mid(1);
}

QImage InkedIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
  const QColor colour = QColor::fromString(QLatin1Char('#') + id.mid(slash + 1));
  QFile file(QStringLiteral(":/Orbiq/Shell/icons/") + id.left(slash) + QStringLiteral(".svg"));
  // An id without a slash gives -1 and one with an empty name gives 0; both end here with a null
  // image and *size untouched.
  if (slash <= 0 || !colour.isValid() || !file.open(QIODevice::ReadOnly)) return {};
  QByteArray drawing = inkedIcon(file.readAll(), colour);
  QBuffer buffer(&drawing);
  QImageReader reader(&buffer, "svg");
  if (requestedSize.isValid()) reader.setScaledSize(requestedSize);
  const QImage image = reader.read();
  if (size != nullptr) *size = image.size();
  return image;
}

QObject* IconArt::create(QQmlEngine* engine, QJSEngine*) {
  if (engine != nullptr && engine->imageProvider(providerName) == nullptr) {
    engine->addImageProvider(providerName, new InkedIconProvider);
  }
  return new IconArt;
}

QUrl IconArt::source(const QString& name, const QColor& colour) const {
  if (name.isEmpty()) return {};
  return QUrl(QStringLiteral("image://") + providerName + QLatin1Char('/') + inkedIconId(name, colour));
}

}  // namespace orbiq::shell

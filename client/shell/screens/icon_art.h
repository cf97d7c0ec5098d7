#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

class QJSEngine;
class QQmlEngine;

namespace orbiq::shell {

// One of the application's line icons (drawn in black) inked in the given
// colour: the drawing with its black replaced by the colour, a colour that is
// not opaque mixed with the black by its alpha. Coloured before it is drawn,
// the icon is one image, with no effect layer or shader behind it.
QByteArray inkedIcon(const QByteArray& drawing, const QColor& colour);

// "<name>/<colour as #AARRGGBB without the #>": what the provider below reads.
QString inkedIconId(const QString& name, const QColor& colour);

// image://inked-icon/<id>: qrc:/Orbiq/Shell/icons/<name>.svg inked and drawn
// at the requested size, on the GUI thread (an icon never shows late).
class InkedIconProvider : public QQuickImageProvider {
 public:
  InkedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// For the screens: IconArt.source(name, colour). Made once per engine, it
// gives that engine the provider.
class IconArt : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  static QObject* create(QQmlEngine* engine, QJSEngine* scriptEngine);

  // Empty for no name.
  Q_INVOKABLE QUrl source(const QString& name, const QColor& colour) const;
};

}  // namespace orbiq::shell

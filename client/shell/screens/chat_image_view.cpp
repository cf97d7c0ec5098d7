#include "client/shell/screens/chat_image_view.h"

#include "client/shell/screens/chat_image_cache.h"
#include "client/shell/screens/screen_services.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace orbiq::shell {

ChatImageView::ChatImageView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

ChatImageCache* ChatImageView::cache() const {
  auto* services = qobject_cast<ScreenServices*>(services_.data());
  if (services == nullptr || services->chat() == nullptr) return nullptr;
  return &ChatImageCache::of(*services->chat());
}

void ChatImageView::setServices(QObject* services) {
  if (services == services_) return;
  services_ = services;
  lookUp();
  emit sourceChanged();
}

void ChatImageView::setUrl(const QString& url) {
  if (url == url_) return;
  url_ = url;
  lookUp();
  emit sourceChanged();
}

void ChatImageView::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, radius_)) return;
  radius_ = radius;
  update();
  emit radiusChanged();
}

void ChatImageView::lookUp() {
  ChatImageCache* images = cache();
  Status status = Loading;
  if (images != nullptr && !url_.isEmpty()) {
    disconnect(images, nullptr, this, nullptr);
    switch (images->state(url_)) {
      case ChatImageCache::State::loading:
        connect(images, &ChatImageCache::settled, this, [this](const QString& url) {
          if (url == url_) lookUp();
        });
        break;
      case ChatImageCache::State::ready:
        status = Ready;
        break;
      case ChatImageCache::State::failed:
        status = Broken;
        break;
    }
  }
  pictureSize_ = status == Ready && images != nullptr ? images->pictureSize(url_) : QSize();
  if (status != status_) {
    status_ = status;
    emit statusChanged();
  } else if (status == Ready) {
    emit statusChanged();
  }
  update();
}

void ChatImageView::paint(QPainter* painter) {
  ChatImageCache* images = cache();
  if (status_ != Ready || images == nullptr || width() <= 0 || height() <= 0) return;
  const qreal scale = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize box(qRound(width() * scale), qRound(height() * scale));
  const QImage image = images->picture(url_, box);
  if (image.isNull()) return;
  // Cover: the picture's middle, cut to the box's shape.
  const QSizeF drawn = QSizeF(image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatioByExpanding);
  const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipPath(shape);
  painter->drawImage(target, image);
}

}  // namespace orbiq::shell

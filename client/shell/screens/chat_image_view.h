#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

namespace orbiq::shell {

class ChatImageCache;

// One chat image as the list or the zoom view draws it: taken from the chat's
// image cache, scaled to cover the item with rounded corners. Says whether
// it is still coming, drawn or broken, so the screen shows the matching
// indicator.
class ChatImageView : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* services READ servicesObject WRITE setServices NOTIFY sourceChanged)
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY sourceChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(Status status READ status NOTIFY statusChanged)
  // The picture's own size once it is drawn (the zoom view starts from it).
  Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY statusChanged)

 public:
  enum Status { Loading, Ready, Broken };
  Q_ENUM(Status)

  explicit ChatImageView(QQuickItem* parent = nullptr);

  QObject* servicesObject() const { return services_.data(); }
  void setServices(QObject* services);
  QString url() const { return url_; }
  void setUrl(const QString& url);
  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  Status status() const { return status_; }
  QSize pictureSize() const { return pictureSize_; }

  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void radiusChanged();
  void statusChanged();

 private:
  void lookUp();
  ChatImageCache* cache() const;

  QPointer<QObject> services_;
  QString url_;
  qreal radius_ = 8;
  Status status_ = Loading;
  QSize pictureSize_;
};

}  // namespace orbiq::shell

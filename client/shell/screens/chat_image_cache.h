#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

namespace orbiq::support {
class ChatService;
}

namespace orbiq::shell {

// The chat's images: one download per attachment address for the life of the
// process (a failed one is forgotten, so the next look tries again), and the
// pictures decoded from them at the size they are drawn, in a cache of
// bounded size: a long conversation holds its images' bytes, not all of them
// decoded at once. UI thread only.
class ChatImageCache : public QObject {
  Q_OBJECT

 public:
  enum class State { loading, ready, failed };

  // Decoded pixels kept at most, in bytes.
  static constexpr qsizetype decodedBudget = 48 * 1024 * 1024;

  // The one cache of the chat service (there is one per process).
  static ChatImageCache& of(support::ChatService& chat);

  // Where the image stands; asking starts its download unless it is held or on
  // its way. Bytes that are not PNG, JPEG or WEBP stay loading. A failed
  // download answers failed once and is forgotten.
  State state(const QString& url);
  // The picture scaled to cover the box (device pixels); an empty size gives
  // it at full size. Null when it is not ready or does not decode.
  QImage picture(const QString& url, QSize box);
  // The picture's own size; empty when it is not ready.
  QSize pictureSize(const QString& url);

  qsizetype decodedBytes() const { return decoded_.totalCost(); }

 signals:
  // The download of that address ended, one way or the other.
  void settled(const QString& url);

 private:
  explicit ChatImageCache(support::ChatService& chat);

  struct Entry {
    State state = State::loading;
    QByteArray bytes;
    bool failureSeen = false;
  };

  void download(const QString& url);

  QPointer<support::ChatService> chat_;
  QHash<QString, Entry> entries_;
  QCache<QString, QImage> decoded_{decodedBudget};
};

}  // namespace orbiq::shell

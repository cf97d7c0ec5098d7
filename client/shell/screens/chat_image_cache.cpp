#include "client/shell/screens/chat_image_cache.h"

#include "client/runtime/detached.h"
#include "client/support/chat_rules.h"
#include "client/support/chat_service.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <stdexcept>

namespace orbiq::shell {

ChatImageCache::ChatImageCache(support::ChatService& chat) : QObject(&chat), chat_(&chat) {
  setObjectName(QStringLiteral("chatImageCache"));
}

ChatImageCache& ChatImageCache::of(support::ChatService& chat) {
  if (auto* cache = chat.findChild<ChatImageCache*>(QStringLiteral("chatImageCache"), Qt::FindDirectChildrenOnly)) {
    return *cache;
  }
  return *new ChatImageCache(chat);
}

ChatImageCache::State ChatImageCache::state(const QString& url) {
  const auto found = entries_.find(url);
  if (found == entries_.end()) {
    download(url);
    return State::loading;
  }
  if (found->state == State::failed) {
    // Shown once as broken; the next look starts over.
    entries_.erase(found);
    return State::failed;
  }
  return found->state;
}

void ChatImageCache::download(const QString& address) {
  entries_.insert(address, Entry{});
  if (!chat_ || address.isEmpty()) {
    entries_[address].state = State::failed;
    return;
  }
  auto fetch = [](QPointer<ChatImageCache> self, QPointer<support::ChatService> chat, QString url) -> QCoro::Task<void> {
    std::string bytes;
    bool failed = false;
    try {
      if (!chat) throw std::runtime_error("the chat is gone");
      bytes = co_await chat->downloadAttachment(url.toStdString());
    } catch (const std::exception&) {
      failed = true;
    }
    if (!self) co_return;
    const auto entry = self->entries_.find(url);
    if (entry == self->entries_.end()) co_return;
    if (failed) {
      entry->state = State::failed;
    } else if (support::imageMediaType(bytes)) {
      entry->bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
      entry->state = State::ready;
    }
    emit self->settled(url);
  };
  runtime::startDetached(fetch(QPointer<ChatImageCache>(this), chat_, address));
}

QSize ChatImageCache::pictureSize(const QString& url) {
  const auto found = entries_.constFind(url);
  if (found == entries_.constEnd() || found->state != State::ready) return {};
  QByteArray bytes = found->bytes;
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  return reader.size();
}

QImage ChatImageCache::picture(const QString& url, QSize box) {
  const auto found = entries_.constFind(url);
  if (found == entries_.constEnd() || found->state != State::ready) return {};
  const QString key = url + QLatin1Char('@') + QString::number(box.width()) + QLatin1Char('x') +
                      QString::number(box.height());
  if (const QImage* held = decoded_.object(key)) return *held;
  QByteArray bytes = found->bytes;
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Decoded straight at the drawn size: a large photo never lands whole.
  if (!box.isEmpty() && full.isValid() && !full.isEmpty()) {
    const double scale = std::max(static_cast<double>(box.width()) / full.width(),
                                  static_cast<double>(box.height()) / full.height());
    if (scale < 1) reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::ceil(full.width() * scale))),
                                              std::max(1, static_cast<int>(std::ceil(full.height() * scale)))));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
  auto* held = new QImage(image);
  // A picture larger than the whole budget is drawn but not kept.
  if (!decoded_.insert(key, held, cost)) return image;
  return image;
}

}  // namespace orbiq::shell

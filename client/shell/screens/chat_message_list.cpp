#include "client/shell/screens/chat_message_list.h"

#include "client/support/chat_records.h"
#include "client/support/chat_screen_rules.h"

#include <QVariantList>
#include <QVariantMap>

#include <unordered_map>

namespace orbiq::shell {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

int ChatMessageList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(count_);
}

const support::ChatMessage* ChatMessageList::messageAt(int row) const {
  if (source_ == nullptr || row < 0 || static_cast<std::size_t>(row) >= count_) return nullptr;
  const std::size_t at = offset_ + count_ - 1 - static_cast<std::size_t>(row);
  return at < source_->size() ? &(*source_)[at] : nullptr;
}

QVariant ChatMessageList::data(const QModelIndex& index, int role) const {
  const support::ChatMessage* message = messageAt(index.row());
  if (message == nullptr) return {};
  switch (role) {
    case MessageIdRole:
      return qText(message->id);
    case FromCustomerRole:
      return message->fromCustomer();
    case SenderLabelRole:
      return qText(support::senderLabel(message->role, title_.toStdString()).value_or(""));
    case RunsRole: {
      QVariantList runs;
      for (const support::TextRun& run : support::splitLinks(message->body)) {
        runs.append(QVariantMap{{QStringLiteral("text"), qText(run.text)}, {QStringLiteral("link"), run.link}});
      }
      return runs;
    }
    case BodyRole:
      return qText(message->body);
    case TimeTextRole:
      return qText(support::messageTimeText(message->createdAt));
    case ImageUrlRole:
      return message->attachment ? qText(message->attachment->url) : QString();
    case ImageHeightRole:
      if (!message->attachment) return 0.0;
      return support::imageBoxWidth /
             support::imageAspectRatio(message->attachment->width, message->attachment->height);
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatMessageList::roleNames() const {
  return {{MessageIdRole, "messageId"}, {FromCustomerRole, "fromCustomer"}, {SenderLabelRole, "senderLabel"},
          {RunsRole, "runs"},           {BodyRole, "body"},                 {TimeTextRole, "timeText"},
          {ImageUrlRole, "imageUrl"},   {ImageHeightRole, "imageHeight"}};
}

void ChatMessageList::follow(const std::vector<support::ChatMessage>& messages) {
  source_ = &messages;
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(messages.size());
  for (std::size_t index = 0; index < messages.size(); ++index) position.emplace(messages[index].id, index);

  // What was shown and is still held must be one unbroken stretch of the new
  // conversation: then only its ends changed.
  std::size_t gone = 0;
  while (gone < ids_.size() && !position.contains(ids_[gone])) ++gone;
  const std::size_t kept = ids_.size() - gone;
  bool endsOnly = kept > 0;
  std::size_t firstKept = 0;
  if (endsOnly) {
    firstKept = position.at(ids_[gone]);
    endsOnly = firstKept + kept <= messages.size();
    for (std::size_t index = 0; endsOnly && index < kept; ++index) {
      endsOnly = messages[firstKept + index].id == ids_[gone + index];
    }
  }
  if (ids_.empty()) {
    if (!messages.empty()) {
      beginInsertRows({}, 0, static_cast<int>(messages.size()) - 1);
      offset_ = 0;
      count_ = messages.size();
      endInsertRows();
    }
  } else if (!endsOnly) {
    beginResetModel();
    offset_ = 0;
    count_ = messages.size();
    endResetModel();
  } else {
    const auto rows = [](std::size_t count) { return static_cast<int>(count); };
    // Older messages let go: the far end of the list.
    if (gone > 0) {
      beginRemoveRows({}, rows(kept), rows(ids_.size() - 1));
      offset_ = firstKept;
      count_ = kept;
      endRemoveRows();
    } else {
      offset_ = firstKept;
    }
    // Older pages: after the last row.
    if (firstKept > 0) {
      beginInsertRows({}, rows(count_), rows(count_ + firstKept - 1));
      offset_ = 0;
      count_ += firstKept;
      endInsertRows();
    }
    // New messages: in front of the first row.
    const std::size_t added = messages.size() - count_;
    if (added > 0) {
      beginInsertRows({}, 0, rows(added - 1));
      count_ += added;
      endInsertRows();
    }
  }
  ids_.clear();
  ids_.reserve(messages.size());
  for (const support::ChatMessage& message : messages) ids_.push_back(message.id);
}

void ChatMessageList::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  if (count_ > 0) emit dataChanged(index(0), index(static_cast<int>(count_) - 1), {SenderLabelRole});
}

}  // namespace orbiq::shell

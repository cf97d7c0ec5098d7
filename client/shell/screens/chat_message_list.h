#pragma once

#include <QAbstractListModel>
#include <QString>

#include <string>
#include <vector>

namespace orbiq::support {
struct ChatMessage;
}

namespace orbiq::shell {

// The conversation as the chat's list shows it: newest first, so that a view
// laid out bottom to top starts at the newest message and pages fetched from
// the past join at its far end without moving what is on screen. Each change
// of the conversation is passed on as the rows removed and inserted at either
// end, a reset only when the conversation was replaced by another.
class ChatMessageList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    MessageIdRole = Qt::UserRole + 1,
    FromCustomerRole,
    SenderLabelRole,  // empty over the user's own messages
    RunsRole,         // [{"text", "link"}] of the body
    BodyRole,         // the whole body, for a screen reader
    TimeTextRole,     // empty without a time
    ImageUrlRole,     // empty without an attachment
    ImageHeightRole,  // the inline box's height at its 220 px width
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Follows the conversation (oldest first); the list keeps reading from it,
  // so it is called after every change, before anything else looks.
  void follow(const std::vector<support::ChatMessage>& messages);
  // The label over staff messages.
  void setTitle(const QString& title);

 private:
  const support::ChatMessage* messageAt(int row) const;

  const std::vector<support::ChatMessage>* source_ = nullptr;
  std::vector<std::string> ids_;  // oldest first, as last shown
  // The shown rows are source[offset_ .. offset_ + count_), newest first.
  std::size_t offset_ = 0;
  std::size_t count_ = 0;
  QString title_;
};

}  // namespace orbiq::shell

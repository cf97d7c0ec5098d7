#include "client/support/conversation.h"

#include <iterator>

namespace orbiq::support {

Conversation::Added Conversation::add(ChatMessage message, bool screenVisible) {
  if (!ids_.insert(message.id).second) return Added::duplicate;
  const bool fromCustomer = message.fromCustomer();
  messages_.push_back(std::move(message));
  // One in, one out: pages read back stay until the next reload.
  if (messages_.size() > window) letGoOldest(messages_, 1);
  if (fromCustomer) return Added::added;
  if (screenVisible) return Added::addedToRead;
  ++unread_;
  return Added::added;
}

void Conversation::replace(std::vector<ChatMessage> items, std::int64_t unread, bool fullPage) {
  messages_.clear();
  ids_.clear();
  for (ChatMessage& item : items) {
    if (ids_.insert(item.id).second) messages_.push_back(std::move(item));
  }
  unread_ = unread;
  olderOnServer_ = fullPage;
  if (messages_.size() > window) letGoOldest(messages_, messages_.size() - window);
}

std::size_t Conversation::prependOlder(std::vector<ChatMessage> items, bool fullPage) {
  std::vector<ChatMessage> older;
  for (ChatMessage& item : items) {
    if (ids_.insert(item.id).second) older.push_back(std::move(item));
  }
  olderOnServer_ = fullPage;
  // The ones nearest the held messages stay, so the next page follows on.
  if (older.size() > window) letGoOldest(older, older.size() - window);
  messages_.insert(messages_.begin(), std::make_move_iterator(older.begin()), std::make_move_iterator(older.end()));
  return older.size();
}

std::optional<std::string> Conversation::markRead() {
  if (messages_.empty()) return std::nullopt;
  unread_ = 0;
  return messages_.back().id;
}

void Conversation::clear() {
  messages_.clear();
  ids_.clear();
  unread_ = 0;
  olderOnServer_ = false;
}

void Conversation::letGoOldest(std::vector<ChatMessage>& messages, std::size_t count) {
  const auto end = messages.begin() + static_cast<std::ptrdiff_t>(count);
  for (auto message = messages.begin(); message != end; ++message) ids_.erase(message->id);
  messages.erase(messages.begin(), end);
  olderOnServer_ = true;
}

}  // namespace orbiq::support

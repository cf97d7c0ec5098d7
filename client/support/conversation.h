#pragma once

#include "client/support/chat_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orbiq::support {

// The conversation's rules without any I/O: messages oldest first with ids
// unique among them, and the unread count of staff and system messages.
//
// Memory holds a window of the conversation, not all of it: a stream that
// never ends must not grow the client without bound. Messages arriving on a
// full window push out the oldest, whose ids are forgotten with them, so the
// older-page path brings them back from the server like any older page.
class Conversation {
 public:
  // Four of the server's 50-message pages: a reload's page and the replies of
  // a long session stay at hand without a round trip, at a few hundred KB.
  // Pages the user scrolls back to may take it past that: each new message
  // then lets only the oldest go, and the next reload brings it to one page.
  static constexpr std::size_t window = 200;

  enum class Added {
    duplicate,    // a message with that id is held: nothing changed
    added,        // appended (a customer message, or counted as unread)
    addedToRead,  // appended while the chat is on screen: the caller marks the conversation read
  };

  const std::vector<ChatMessage>& messages() const { return messages_; }
  std::int64_t unread() const { return unread_; }
  bool holds(const std::string& id) const { return ids_.contains(id); }
  bool empty() const { return messages_.empty(); }
  // The server holds messages older than the oldest held: the window let some
  // go, or the last page read was a full one.
  bool olderOnServer() const { return olderOnServer_; }

  // A message from the stream, a send or an auto-reply; on a full window the
  // oldest goes.
  Added add(ChatMessage message, bool screenVisible);
  // The newest page replaces everything; a repeated id keeps its first entry.
  // fullPage: the server may have more before it.
  void replace(std::vector<ChatMessage> items, std::int64_t unread, bool fullPage);
  // An older page goes in front, in its order, without the ids already held;
  // one page adds a window at most. Answers how many were inserted.
  std::size_t prependOlder(std::vector<ChatMessage> items, bool fullPage);
  // Unread becomes 0; the newest id to report as read, none when nothing is held.
  std::optional<std::string> markRead();
  void clear();

 private:
  // Drops the count oldest of messages, ids and all.
  void letGoOldest(std::vector<ChatMessage>& messages, std::size_t count);

  std::vector<ChatMessage> messages_;
  std::unordered_set<std::string> ids_;
  std::int64_t unread_ = 0;
  bool olderOnServer_ = false;
};

}  // namespace orbiq::support

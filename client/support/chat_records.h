#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::support {

struct ChatAttachment {
  std::string url;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;

  bool operator==(const ChatAttachment&) const = default;
};

// One entry of the conversation.
struct ChatMessage {
  std::string id;
  std::string role = "system";  // "customer" (the user), "staff" or "system"
  std::string body;
  std::optional<ChatAttachment> attachment;
  std::optional<std::chrono::system_clock::time_point> createdAt;  // UTC

  bool fromCustomer() const { return role == "customer"; }
  bool operator==(const ChatMessage&) const = default;
};

// One page of "/cs/messages".
struct ChatPage {
  std::vector<ChatMessage> items;  // oldest first
  std::int64_t unread = 0;
  bool inServiceHours = true;
  std::optional<std::string> hoursStart;
  std::optional<std::string> hoursEnd;
};

// The answer to a sent message.
struct SentMessage {
  std::optional<ChatMessage> message;  // none when the answer holds no message object
  bool queued = false;                 // nobody is on duty: the message waits
  std::optional<ChatMessage> autoReply;
};

// The lenient readers of the chat documents: a member that is absent or of
// another type takes its default, so none of them throws.

// Any JSON value; one that is not an object gives the defaults throughout.
ChatMessage parseChatMessage(const nlohmann::json& object);
// "items" (entries that are not objects skipped), "unread" (number or numeric
// text, else 0; never below 0), "in_service_hours" (true unless a bool says otherwise),
// "hours" {"start", "end"}.
ChatPage parseChatPage(const nlohmann::json& data);
// "message", "queued", "auto_reply".
SentMessage parseSentMessage(const nlohmann::json& data);
// "attachment_id" when it is text.
std::optional<std::string> parseAttachmentId(const nlohmann::json& data);

}  // namespace orbiq::support

#include "client/support/chat_records.h"

#include "client/account/document_values.h"

#include <algorithm>

namespace orbiq::support {

namespace document = account::document;

namespace {

// A number taken as an integer; none for anything else.
std::optional<std::int64_t> dimension(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return document::integer(object, name);
}

std::optional<std::string> textOrNone(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<ChatMessage> messageIfObject(const nlohmann::json& data, std::string_view name) {
  if (!data.is_object()) return std::nullopt;
  const auto found = data.find(name);
  if (found == data.end() || !found->is_object()) return std::nullopt;
  return parseChatMessage(*found);
}

}  // namespace

ChatMessage parseChatMessage(const nlohmann::json& object) {
  ChatMessage message;
  message.id = document::text(object, "id");
  message.role = document::text(object, "role", "system");
  message.body = document::text(object, "body");
  message.createdAt = document::timeStamp(object, "created_at");
  if (object.is_object()) {
    const auto attachment = object.find("attachment");
    if (attachment != object.end() && attachment->is_object()) {
      message.attachment = ChatAttachment{document::text(*attachment, "url"), dimension(*attachment, "width"),
                                          dimension(*attachment, "height")};
    }
  }
  return message;
}

ChatPage parseChatPage(const nlohmann::json& data) {
  ChatPage page;
  for (const nlohmann::json& item : document::list(data, "items")) {
    if (item.is_object()) page.items.push_back(parseChatMessage(item));
  }
  // A count below zero would be counted up from: it is none.
  page.unread = std::max<std::int64_t>(0, document::integer(data, "unread", 0));
  page.inServiceHours = document::boolean(data, "in_service_hours", true);
  const nlohmann::json& hours = document::object(data, "hours");
  page.hoursStart = textOrNone(hours, "start");
  page.hoursEnd = textOrNone(hours, "end");
  return page;
}

SentMessage parseSentMessage(const nlohmann::json& data) {
  return SentMessage{messageIfObject(data, "message"), document::boolean(data, "queued", false),
                     messageIfObject(data, "auto_reply")};
}

std::optional<std::string> parseAttachmentId(const nlohmann::json& data) {
  if (!data.is_object()) return std::nullopt;
  return textOrNone(data, "attachment_id");
}

}  // namespace orbiq::support

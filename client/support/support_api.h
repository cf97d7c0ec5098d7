#pragma once

#include "client/support/agent_application.h"
#include "client/support/chat_records.h"

#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace orbiq::account {
class ApiClient;
class HttpStream;
}

namespace orbiq::support {

// The customer-service endpoints over the API client, all authenticated; each
// raises ApiException for a failed request. None of the operations touches
// this object after its first wait, so a detached one may outlive it.
class SupportApi {
 public:
  explicit SupportApi(account::ApiClient& client) : client_(&client) {}

  // GET "/cs/messages": the newest page, or the one before a message.
  QCoro::Task<ChatPage> loadPage(std::optional<std::string> beforeId);
  // POST "/cs/messages" {"body", "attachment_id"?}.
  QCoro::Task<SentMessage> send(std::string body, std::optional<std::string> attachmentId);
  // POST "/cs/read" {"last_id"}.
  QCoro::Task<void> markRead(std::string lastId);
  // POST "/cs/attachments": the attachment id, or ApiException (200,
  // "bad_response", "上传失败") when the answer names none.
  QCoro::Task<std::string> uploadImage(std::string bytes, std::string fileName, std::string mediaType);
  // GET "/cs/stream" with the event-stream headers.
  QCoro::Task<std::unique_ptr<account::HttpStream>> openStream(std::optional<std::string> lastEventId,
                                                               std::chrono::milliseconds headLimit);

  // The bytes of an attachment's link, at most 5 MiB and 4 KiB.
  QCoro::Task<std::string> downloadAttachment(std::string url);
  // GET and POST "/cs/agent-request".
  QCoro::Task<std::string> agentStatus();
  QCoro::Task<std::string> submitAgentRequest(AgentApplicationForm form);

  static constexpr std::size_t pageSize = 50;

 private:
  account::ApiClient* client_;
};

}  // namespace orbiq::support

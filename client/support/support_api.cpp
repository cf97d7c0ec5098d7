#include "client/support/support_api.h"

#include "client/account/api_client.h"
#include "client/support/chat_screen_rules.h"

namespace orbiq::support {

using nlohmann::json;

QCoro::Task<ChatPage> SupportApi::loadPage(std::optional<std::string> beforeId) {
  account::ApiClient& client = *client_;
  std::vector<std::pair<std::string, std::string>> query;
  query.emplace_back("limit", std::to_string(pageSize));
  if (beforeId) query.emplace_back("before_id", std::move(*beforeId));
  const json data = co_await client.get("/cs/messages", true, std::move(query));
  co_return parseChatPage(data);
}

QCoro::Task<SentMessage> SupportApi::send(std::string body, std::optional<std::string> attachmentId) {
  account::ApiClient& client = *client_;
  json request = json::object();  // no brace lists in coroutines: gcc 12 miscompiles them
  request["body"] = std::move(body);
  if (attachmentId) request["attachment_id"] = std::move(*attachmentId);
  const json data = co_await client.post("/cs/messages", std::move(request));
  co_return parseSentMessage(data);
}

QCoro::Task<void> SupportApi::markRead(std::string lastId) {
  account::ApiClient& client = *client_;
  json request = json::object();
  request["last_id"] = std::move(lastId);
  co_await client.post("/cs/read", std::move(request));
}

QCoro::Task<std::string> SupportApi::uploadImage(std::string bytes, std::string fileName, std::string mediaType) {
  account::ApiClient& client = *client_;
  const json data = co_await client.uploadAttachment(std::move(bytes), std::move(fileName), std::move(mediaType));
  std::optional<std::string> attachmentId = parseAttachmentId(data);
  if (!attachmentId) throw account::ApiException(200, "bad_response", "上传失败");
  co_return std::string(*attachmentId);
}

QCoro::Task<std::unique_ptr<account::HttpStream>> SupportApi::openStream(std::optional<std::string> lastEventId,
                                                                        std::chrono::milliseconds headLimit) {
  account::ApiClient& client = *client_;
  account::ApiRequest request;
  request.path = "/cs/stream";
  request.extraHeaders.emplace_back("Accept", "text/event-stream");
  request.extraHeaders.emplace_back("Cache-Control", "no-cache");
  account::HeaderList afterAuthorization;
  // An id from a message document may hold a line break, which no header can
  // carry: the stream then opens as if no id were known.
  if (lastEventId && lastEventId->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
    afterAuthorization.emplace_back("Last-Event-ID", std::move(*lastEventId));
  }
  co_return co_await client.openStream(std::move(request), std::move(afterAuthorization), headLimit);
}

QCoro::Task<std::string> SupportApi::agentStatus() {
  account::ApiClient& client = *client_;
  const json data = co_await client.get("/cs/agent-request");
  co_return agentStatusOfStatusAnswer(data);
}

QCoro::Task<std::string> SupportApi::submitAgentRequest(AgentApplicationForm form) {
  account::ApiClient& client = *client_;
  json request = json::object();
  request["channel"] = std::move(form.channel);
  request["scale"] = std::move(form.scale);
  request["contact"] = std::move(form.contact);
  const json data = co_await client.post("/cs/agent-request", std::move(request));
  co_return agentStatusOfSubmitAnswer(data);
}

QCoro::Task<std::string> SupportApi::downloadAttachment(std::string url) {
  account::ApiClient& client = *client_;
  co_return co_await client.boundedDownload(std::move(url), imageDownloadLimit);
}

}  // namespace orbiq::support

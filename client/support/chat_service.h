#pragma once

#include "client/account/account_collaborators.h"
#include "client/support/agent_application.h"
#include "client/support/chat_stream.h"
#include "client/support/conversation.h"
#include "client/support/support_api.h"

#include <QObject>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::account {
class ApiClient;
}

namespace orbiq::support {

// The customer-service chat: the conversation (a window of its newest
// messages, older ones paged back from the server), unread count and service
// hours, sending text and images, marking read, and the event stream that
// brings staff replies. Emits changed() after every change. Actions raise
// ApiException with its code ("too_large", "bad_type", "bad_response" and the
// API's own); stream failures are only logged. UI thread only.
class ChatService : public QObject, public account::ChatAccess {
  Q_OBJECT

 public:
  explicit ChatService(account::ApiClient& api, ChatStreamSettings streamSettings = {}, QObject* parent = nullptr);
  ~ChatService() override;

  const std::vector<ChatMessage>& messages() const { return conversation_.messages(); }
  std::int64_t unread() const { return conversation_.unread(); }
  // Older messages than the oldest held are on the server: the next load
  // older brings some.
  bool olderOnServer() const { return conversation_.olderOnServer(); }
  bool inServiceHours() const { return inServiceHours_; }
  const std::optional<std::string>& hoursStart() const { return hoursStart_; }
  const std::optional<std::string>& hoursEnd() const { return hoursEnd_; }
  bool loading() const { return loading_; }
  // "已记录，客服上线后会尽快回复" after a message that waits for staff.
  const std::optional<std::string>& notice() const { return notice_; }
  bool screenVisible() const { return screenVisible_; }
  // The event stream is wanted (start until reset).
  bool running() const { return stream_.running(); }
  bool streamConnected() const { return stream_.connected(); }
  const std::optional<std::string>& lastEventId() const { return lastEventId_; }
  std::chrono::seconds reconnectDelay() const { return stream_.backoff(); }

  // Opens the event stream; no effect while it runs.
  void start();
  // Replaces the conversation with the newest page.
  QCoro::Task<void> reload();
  // Puts the page before the oldest message in front.
  QCoro::Task<void> loadOlder();
  // Trimmed; blank text sends nothing.
  QCoro::Task<void> sendText(std::string text);
  QCoro::Task<void> sendImage(std::string bytes, std::string fileName);
  // The bytes of an attachment's image (bounded; ApiException "too_large").
  QCoro::Task<std::string> downloadAttachment(std::string url) { return api_.downloadAttachment(std::move(url)); }
  // Set by the chat screen; becoming visible marks the conversation read.
  void setScreenVisible(bool visible);
  // Unread to 0 and "/cs/read" with the newest id (its failure ignored).
  void markRead();
  // Sign-out: the stream stops, the conversation and unread count go; the
  // backoff, the service hours and the notice stay.
  void reset() override;

  // The agent application: its status ("none" when it cannot be loaded), and
  // the submit, refused with "incomplete_form" ("请填写全部信息") before any
  // request when an answer is blank.
  QCoro::Task<std::string> agentRequestStatus();
  QCoro::Task<std::string> submitAgentRequest(AgentApplicationForm form);

 signals:
  void changed();

 private:
  void addMessage(ChatMessage message);
  void takeEvent(const SseEvent& event);
  void takeSent(SentMessage sent);

  SupportApi api_;
  Conversation conversation_;
  bool inServiceHours_ = true;
  std::optional<std::string> hoursStart_;
  std::optional<std::string> hoursEnd_;
  bool loading_ = false;
  std::optional<std::string> notice_;
  bool screenVisible_ = false;
  std::optional<std::string> lastEventId_;
  // Raised by every reset: answers to requests made before it are dropped, so
  // one account's conversation never reappears after its sign-out.
  std::uint64_t epoch_ = 0;
  ChatStream stream_;
};

}  // namespace orbiq::support

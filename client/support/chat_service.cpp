#include "client/support/chat_service.h"

#include "client/account/api_exception.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/support/chat_rules.h"
#include "common/text.h"

#include <QPointer>

#include <exception>

namespace orbiq::support {

static_assert(Conversation::window >= 2 * SupportApi::pageSize, "a reload's page and the stream fit in the window");

ChatService::ChatService(account::ApiClient& api, ChatStreamSettings streamSettings, QObject* parent)
    : QObject(parent),
      api_(api),
      stream_(
          api_, [this] { return lastEventId_; }, [this](const SseEvent& event) { takeEvent(event); }, streamSettings) {
  connect(&stream_, &ChatStream::changed, this, &ChatService::changed);
}

ChatService::~ChatService() = default;

void ChatService::start() { stream_.start(); }

QCoro::Task<void> ChatService::reload() {
  QPointer<ChatService> self(this);
  const std::uint64_t epoch = epoch_;
  loading_ = true;
  emit changed();
  std::optional<ChatPage> page;
  std::exception_ptr failure;
  try {
    page = co_await api_.loadPage(std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    loading_ = false;
    if (page && epoch == epoch_) {
      const bool fullPage = page->items.size() >= SupportApi::pageSize;
      conversation_.replace(std::move(page->items), page->unread, fullPage);
      inServiceHours_ = page->inServiceHours;
      hoursStart_ = std::move(page->hoursStart);
      hoursEnd_ = std::move(page->hoursEnd);
      if (!conversation_.empty()) lastEventId_ = conversation_.messages().back().id;
    }
    emit changed();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ChatService::loadOlder() {
  if (conversation_.empty()) co_return;
  QPointer<ChatService> self(this);
  const std::uint64_t epoch = epoch_;
  ChatPage page = co_await api_.loadPage(conversation_.messages().front().id);
  if (!self || epoch != epoch_) co_return;
  const bool fullPage = page.items.size() >= SupportApi::pageSize;
  conversation_.prependOlder(std::move(page.items), fullPage);
  emit changed();
}

QCoro::Task<void> ChatService::sendText(std::string text) {
  const std::string trimmed(trimWhiteSpace(text));
  if (trimmed.empty()) co_return;
  QPointer<ChatService> self(this);
  const std::uint64_t epoch = epoch_;
  SentMessage sent = co_await api_.send(trimmed, std::nullopt);
  if (!self || epoch != epoch_) co_return;
  takeSent(std::move(sent));
}

QCoro::Task<void> ChatService::sendImage(std::string bytes, std::string fileName) {
  // Refused before anything is uploaded.
  const std::string mediaType(checkedImageType(bytes));
  QPointer<ChatService> self(this);
  const std::uint64_t epoch = epoch_;
  std::string attachmentId = co_await api_.uploadImage(std::move(bytes), std::move(fileName), mediaType);
  if (!self || epoch != epoch_) co_return;
  SentMessage sent = co_await api_.send(std::string(), std::move(attachmentId));
  if (!self || epoch != epoch_) co_return;
  takeSent(std::move(sent));
}

void ChatService::takeSent(SentMessage sent) {
  if (sent.message) addMessage(std::move(*sent.message));
  if (sent.autoReply) addMessage(std::move(*sent.autoReply));
  notice_ = sent.queued ? std::optional<std::string>(queuedNotice) : std::nullopt;
  emit changed();
}

void ChatService::addMessage(ChatMessage message) {
  const Conversation::Added added = conversation_.add(std::move(message), screenVisible_);
  if (added == Conversation::Added::duplicate) return;
  if (added == Conversation::Added::addedToRead) markRead();
  emit changed();
}

void ChatService::takeEvent(const SseEvent& event) {
  if (event.id && !event.id->empty()) lastEventId_ = *event.id;
  if (event.type != "message") return;
  // A broken event is skipped; the stream goes on.
  const nlohmann::json data = nlohmann::json::parse(event.data, nullptr, false);
  if (data.is_object()) addMessage(parseChatMessage(data));
}

void ChatService::setScreenVisible(bool visible) {
  const bool becameVisible = visible && !screenVisible_;
  screenVisible_ = visible;
  if (becameVisible) markRead();
}

void ChatService::markRead() {
  const std::optional<std::string> newest = conversation_.markRead();
  if (!newest) return;
  emit changed();
  runtime::startDetached(api_.markRead(*newest));  // its failure is ignored
}

void ChatService::reset() {
  ++epoch_;
  stream_.stop();
  conversation_.clear();
  lastEventId_.reset();
  emit changed();
}

QCoro::Task<std::string> ChatService::agentRequestStatus() {
  std::string failure;
  try {
    co_return co_await api_.agentStatus();
  } catch (const account::ApiException& error) {
    failure = error.code();
  } catch (const std::exception&) {
    failure = "error";
  }
  diagnostics::EventLog::instance().add("cs", "agent request status failed " + failure);
  co_return std::string("none");
}

QCoro::Task<std::string> ChatService::submitAgentRequest(AgentApplicationForm form) {
  std::optional<AgentApplicationForm> complete = completedForm(form);
  if (!complete) throw account::ApiException(0, "incomplete_form", "请填写全部信息");
  co_return co_await api_.submitAgentRequest(std::move(*complete));
}

}  // namespace orbiq::support

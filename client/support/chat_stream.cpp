#include "client/support/chat_stream.h"

#include "client/account/api_exception.h"
#include "client/account/transport/https_client.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/support/support_api.h"

#include <QPointer>

namespace orbiq::support {

namespace {

// The kind of a failure, as the log names it.
std::string errorKind(const std::exception& error) {
  if (const auto* api = dynamic_cast<const account::ApiException*>(&error)) return api->code();
  if (const auto* parse = dynamic_cast<const SseError*>(&error)) return parse->kind();
  if (const auto* unreachable = dynamic_cast<const account::HostUnreachable*>(&error)) {
    return std::string(account::unreachableCauseName(unreachable->cause()));
  }
  if (const auto* failed = dynamic_cast<const account::TransferFailed*>(&error)) return std::string(failed->kindName());
  return "error";
}

void logLine(const std::string& line) { diagnostics::EventLog::instance().add("cs", line); }

}  // namespace

ChatStream::ChatStream(SupportApi& api, LastEventId lastEventId, EventSink onEvent, ChatStreamSettings settings,
                       QObject* parent)
    : QObject(parent),
      api_(api),
      lastEventId_(std::move(lastEventId)),
      onEvent_(std::move(onEvent)),
      settings_(settings) {
  reconnectTimer_.setSingleShot(true);
  connect(&reconnectTimer_, &QTimer::timeout, this, [this] {
    if (running_) runtime::startDetached(run(generation_));
  });
}

ChatStream::~ChatStream() {
  ++generation_;
  if (subscription_ != nullptr) subscription_->cancel();
}

void ChatStream::start() {
  if (running_) return;
  running_ = true;
  runtime::startDetached(run(generation_));
  emit changed();
}

void ChatStream::stop() {
  running_ = false;
  ++generation_;
  reconnectTimer_.stop();
  // The coroutine that owns the stream wakes up, sees it is out of date and ends it.
  if (subscription_ != nullptr) std::exchange(subscription_, nullptr)->cancel();
  emit changed();
}

void ChatStream::scheduleReconnect() {
  subscription_ = nullptr;
  if (running_) {
    reconnectTimer_.stop();
    reconnectTimer_.start(settings_.reconnectScale.of(backoff_.take()));
  }
  emit changed();
}

QCoro::Task<void> ChatStream::run(std::uint64_t generation) {
  QPointer<ChatStream> self(this);
  const auto current = [self, generation] { return self && self->generation_ == generation; };
  std::unique_ptr<account::HttpStream> stream;
  std::optional<std::string> failure;
  try {
    stream = co_await api_.openStream(lastEventId_(), settings_.headLimit);
  } catch (const std::exception& error) {
    failure = errorKind(error);
  }
  if (!current()) co_return;
  if (failure) {
    logLine("stream open failed " + *failure);
    scheduleReconnect();
    co_return;
  }
  subscription_ = stream.get();
  backoff_.reset();
  emit changed();

  SseParser parser(settings_.limits);
  const SseParser::Sink deliver = [self, generation](const SseEvent& event) {
    if (self && self->generation_ == generation) self->onEvent_(event);
  };
  try {
    while (current()) {
      std::optional<std::string> chunk = co_await stream->next(settings_.silenceLimit);
      if (!chunk || !current()) break;
      parser.feed(*chunk, deliver);
    }
  } catch (const std::exception& error) {
    failure = errorKind(error);
  }
  if (!current()) co_return;
  if (failure) logLine("stream error " + *failure);
  scheduleReconnect();
}

}  // namespace orbiq::support

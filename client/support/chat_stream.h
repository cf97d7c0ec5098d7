#pragma once

#include "client/runtime/time_scale.h"
#include "client/support/event_stream_parser.h"
#include "client/support/reconnect_backoff.h"

#include <QObject>
#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orbiq::account {
class HttpStream;
}

namespace orbiq::support {

class SupportApi;

struct ChatStreamSettings {
  std::chrono::milliseconds headLimit{20000};  // per host, for the answer's head
  // A stream silent this long is taken for dead and opened again; servers
  // send keep-alive comments far more often.
  std::chrono::milliseconds silenceLimit{120000};
  SseLimits limits;
  runtime::TimeScale reconnectScale;  // divides the backoff's delays
};

// The chat's event stream: opened while running, its events handed on as they
// are parsed, opened again after every end, error or failed open with the
// backoff's delay. Failures are logged under "cs", never raised. UI thread only.
class ChatStream : public QObject {
  Q_OBJECT

 public:
  using LastEventId = std::function<std::optional<std::string>()>;
  using EventSink = std::function<void(const SseEvent&)>;

  ChatStream(SupportApi& api, LastEventId lastEventId, EventSink onEvent, ChatStreamSettings settings = {},
             QObject* parent = nullptr);
  ~ChatStream() override;

  // Opens the stream; no effect while running.
  void start();
  // Stops: no reconnect pending, the open stream (or the open under way) dropped.
  void stop();

  bool running() const { return running_; }
  // A stream is open and being read.
  bool connected() const { return subscription_ != nullptr; }
  // The delay before the next open after a failure.
  std::chrono::seconds backoff() const { return backoff_.current(); }
  bool reconnectPending() const { return reconnectTimer_.isActive(); }

 signals:
  // After every change of running, connected or backoff.
  void changed();

 private:
  QCoro::Task<void> run(std::uint64_t generation);
  void scheduleReconnect();

  SupportApi& api_;
  LastEventId lastEventId_;
  EventSink onEvent_;
  ChatStreamSettings settings_;
  ReconnectBackoff backoff_;
  QTimer reconnectTimer_;
  account::HttpStream* subscription_ = nullptr;  // owned by the running coroutine
  std::uint64_t generation_ = 0;                 // raised by every stop: older runs end quietly
  bool running_ = false;
};

}  // namespace orbiq::support

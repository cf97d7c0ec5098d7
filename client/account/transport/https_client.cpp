#include "client/account/transport/https_client.h"

#include <QPointer>

#include <atomic>
#include <mutex>

#include "client/account/transport/curl_engine.h"
#include "common/text.h"
#include "common/uri_parts.h"

namespace orbiq::account {

// Lets the engine's thread reach the stream only while it exists. Body bytes
// collect here, and the stream takes all of them at once: one hand-over to the
// UI thread per batch, not per piece libcurl delivers.
struct StreamGuard {
  std::mutex mutex;
  HttpStream* receiver = nullptr;
  std::string pending;      // body bytes handed over and not yet taken (under mutex)
  bool wakeQueued = false;  // a wake-up for the stream is on its way (under mutex)
  std::atomic<std::size_t> unread{0};
  std::atomic<bool> paused{false};
};

// Hands the engine's events to the UI thread through the stream's event queue.
class QtTransferSink final : public TransferSink {
 public:
  explicit QtTransferSink(std::shared_ptr<StreamGuard> guard) : guard_(std::move(guard)) {}

  void requestGoing() override {
    post([](HttpStream& stream) { stream.requestGoing_ = true; });
  }
  void head(HttpResponseHead head) override {
    post([head = std::move(head)](HttpStream& stream) mutable { stream.head_ = std::move(head); });
  }
  ChunkVerdict chunk(std::string_view bytes) override {
    if (guard_->unread.load() >= HttpStream::unreadLimit) {
      // Announce the pause first, then look again: either the reader sees the
      // flag once it has drained, or this sees the drained count.
      guard_->paused.store(true);
      if (guard_->unread.load() >= HttpStream::unreadLimit) return ChunkVerdict::pause;
      guard_->paused.store(false);
    }
    const std::lock_guard lock(guard_->mutex);
    HttpStream* stream = guard_->receiver;
    if (stream == nullptr) return ChunkVerdict::stop;
    guard_->pending.append(bytes);
    guard_->unread += bytes.size();
    if (!guard_->wakeQueued) {
      guard_->wakeQueued = true;
      QMetaObject::invokeMethod(stream, [stream] { stream->arrived_.notify(); }, Qt::QueuedConnection);
    }
    return ChunkVerdict::taken;
  }
  void done(TransferOutcome outcome) override {
    post([outcome = std::move(outcome)](HttpStream& stream) {
      stream.done_ = true;
      if (!outcome.succeeded) {
        stream.failure_ = outcome.detail;
        stream.failedBeforeSending_ = !outcome.requestSent;
        stream.tlsFailure_ = outcome.tlsError;
        stream.timedOut_ = outcome.timedOut;
      }
    });
  }

 private:
  // False once the stream is gone, which stops the transfer.
  template <typename Change>
  bool post(Change change) {
    const std::lock_guard lock(guard_->mutex);
    HttpStream* stream = guard_->receiver;
    if (stream == nullptr) return false;
    QMetaObject::invokeMethod(
        stream,
        [stream, change = std::move(change)]() mutable {
          change(*stream);
          stream->arrived_.notify();
        },
        Qt::QueuedConnection);
    return true;
  }

  std::shared_ptr<StreamGuard> guard_;
};

HttpStream::HttpStream(std::shared_ptr<CurlEngine> engine, std::string host)
    : engine_(std::move(engine)), guard_(std::make_shared<StreamGuard>()), host_(std::move(host)) {
  guard_->receiver = this;
}

HttpStream::~HttpStream() {
  {
    const std::lock_guard lock(guard_->mutex);
    guard_->receiver = nullptr;
  }
  if (!done_) engine_->cancel(transferId_);
}

void HttpStream::cancel() {
  if (done_) return;
  cancelled_ = true;
  done_ = true;
  {
    const std::lock_guard lock(guard_->mutex);
    guard_->receiver = nullptr;
  }
  engine_->cancel(transferId_);
  // A reader waiting in next() ends now rather than when its limit runs out.
  arrived_.notify();
}

std::size_t HttpStream::unreadBytes() const { return guard_->unread.load(); }

void HttpStream::failIfDone() const {
  if (!done_ || !failure_) return;
  if (failedBeforeSending_) {
    throw HostUnreachable(host_, tlsFailure_ ? UnreachableCause::tls : UnreachableCause::connection, *failure_);
  }
  throw TransferFailed(timedOut_ ? TransferFailed::Kind::timeout : TransferFailed::Kind::dropped, *failure_);
}

QCoro::Task<void> HttpStream::waitForHead(std::chrono::milliseconds limit) {
  // The answer's limit runs from the moment the request goes out. Until then
  // the connection limit governs, which the engine enforces; the margin here
  // only covers an engine that never reports.
  constexpr std::chrono::milliseconds engineMargin{2000};
  auto deadline = std::chrono::steady_clock::now() + connectLimit_ + engineMargin;
  bool answerClockRunning = false;
  while (!head_) {
    failIfDone();
    const auto now = std::chrono::steady_clock::now();
    if (requestGoing_ && !answerClockRunning) {
      answerClockRunning = true;
      deadline = now + limit;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left <= std::chrono::milliseconds(0)) {
      cancel();
      if (!answerClockRunning) throw HostUnreachable(host_, UnreachableCause::connection, "connection timed out");
      throw TransferFailed(TransferFailed::Kind::timeout, "no answer in time");
    }
    co_await arrived_.wait(left);
  }
}

QCoro::Task<std::optional<std::string>> HttpStream::next(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string chunk;
    {
      const std::lock_guard lock(guard_->mutex);
      chunk.swap(guard_->pending);
      guard_->wakeQueued = false;
    }
    if (!chunk.empty()) {
      const std::size_t left = guard_->unread -= chunk.size();
      if (left < unreadLimit && guard_->paused.exchange(false)) engine_->resume(transferId_);
      co_return chunk;
    }
    if (cancelled_) co_return std::nullopt;
    if (done_) {
      failIfDone();
      co_return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) {
      cancel();
      throw TransferFailed(TransferFailed::Kind::timeout, "the answer stalled");
    }
    co_await arrived_.wait(left);
  }
}

HttpsClient::HttpsClient(std::shared_ptr<NameResolver> resolver, HttpsClientSettings settings, QObject* parent)
    : QObject(parent),
      resolver_(std::move(resolver)),
      settings_(std::move(settings)),
      engine_(std::make_shared<CurlEngine>(settings_.idleLimit)) {}

HttpsClient::~HttpsClient() = default;

void HttpsClient::shutdown() { engine_->stop(); }

QCoro::Task<std::unique_ptr<HttpStream>> HttpsClient::open(HttpRequest request, std::chrono::milliseconds headLimit,
                                                          std::optional<std::chrono::milliseconds> totalLimit) {
  const std::optional<UriParts> url = parseUri(request.url);
  const std::string host = url ? toLowerAscii(url->host) : std::string();
  if (!url || toLowerAscii(url->scheme) != "https" || !url->hasAuthority || host.empty()) {
    throw HostUnreachable(host, UnreachableCause::httpsOnly, "https only");
  }
  int port = 443;
  if (url->port) {
    port = std::atoi(url->port->c_str());
    if (port <= 0 || port > 65535) throw HostUnreachable(host, UnreachableCause::connection, "bad port");
  }

  // Resolution and connection share the connection limit.
  const auto started = std::chrono::steady_clock::now();
  std::vector<IpAddress> addresses;
  try {
    addresses = co_await resolver_->lookup(host, settings_.connectLimit);
  } catch (const std::exception& error) {
    throw HostUnreachable(host, UnreachableCause::resolution, error.what());
  }
  if (addresses.empty()) throw HostUnreachable(host, UnreachableCause::resolution, "no address for host");
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  TransferSetup setup;
  setup.request = std::move(request);
  setup.host = url->hostInBrackets ? "[" + host + "]" : host;
  setup.port = port;
  for (const IpAddress& address : addresses) setup.addresses.push_back(address.text());
  setup.trustedRootsPem = settings_.trustedRootsPem;
  setup.userAgent = settings_.userAgent;
  setup.connectLimit = std::max(std::chrono::milliseconds(1), settings_.connectLimit - spent);
  if (totalLimit) setup.totalLimit = std::max(std::chrono::milliseconds(1), *totalLimit - spent);

  std::unique_ptr<HttpStream> stream(new HttpStream(engine_, host));
  stream->connectLimit_ = setup.connectLimit;
  stream->transferId_ = engine_->start(std::move(setup), std::make_shared<QtTransferSink>(stream->guard_));
  co_await stream->waitForHead(headLimit);
  co_return stream;
}

QCoro::Task<HttpResponse> HttpsClient::fetch(HttpRequest request, std::chrono::milliseconds headLimit,
                                             std::chrono::milliseconds bodyLimit, std::size_t maximumBody) {
  // The engine holds the whole exchange to the sum of its parts as well.
  const std::chrono::milliseconds total = settings_.connectLimit + headLimit + bodyLimit;
  std::unique_ptr<HttpStream> stream = co_await open(std::move(request), headLimit, total);
  HttpResponse response{stream->head(), {}};
  const auto deadline = std::chrono::steady_clock::now() + bodyLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::string> chunk = co_await stream->next(left);
    if (!chunk) break;
    if (chunk->size() > maximumBody - response.body.size()) {
      stream->cancel();
      throw TransferFailed(TransferFailed::Kind::tooLarge, "answer larger than " + std::to_string(maximumBody) + " bytes");
    }
    response.body += *chunk;
  }
  co_return response;
}

}  // namespace orbiq::account

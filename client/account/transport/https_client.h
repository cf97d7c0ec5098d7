#pragma once

#include <QObject>
#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/account/transport/https_types.h"
#include "client/runtime/wakeup.h"
#include "client/account/transport/name_resolver.h"

namespace orbiq::account {

class CurlEngine;
struct StreamGuard;

struct HttpsClientSettings {
  // PEM text of every trusted root. A release build trusts the three built-in
  // roots only; tests and the development build construct it with their own CA.
  std::string trustedRootsPem;
  std::string userAgent = "Client/2.0.0 (windows)";
  std::chrono::milliseconds connectLimit{16000};
  std::chrono::milliseconds idleLimit{30000};  // idle connections are closed after this
};

// One answer arriving: its head, then its body chunk by chunk. Lives on the UI
// thread; destroying it stops the transfer.
class HttpStream : public QObject {
 public:
  ~HttpStream() override;
  const HttpResponseHead& head() const { return *head_; }
  // The next piece of the body, or none at its end. Throws TransferFailed when
  // the connection drops, nothing arrives within the limit (the silence every
  // reader bounds), or the transfer's overall limit ran out (kind timeout).
  QCoro::Task<std::optional<std::string>> next(std::chrono::milliseconds limit);
  // Stops the transfer; a waiting next() and later ones end the body.
  void cancel();
  // Body bytes received and not yet taken by next(). The transfer pauses while
  // they pass unreadLimit, so an answer nobody reads costs bounded memory.
  std::size_t unreadBytes() const;
  static constexpr std::size_t unreadLimit = 1 << 20;

 private:
  friend class HttpsClient;
  friend class QtTransferSink;
  HttpStream(std::shared_ptr<CurlEngine> engine, std::string host);
  QCoro::Task<void> waitForHead(std::chrono::milliseconds limit);
  void failIfDone() const;

  std::shared_ptr<CurlEngine> engine_;
  std::shared_ptr<StreamGuard> guard_;
  runtime::Wakeup arrived_;
  std::uint64_t transferId_ = 0;
  std::string host_;
  std::optional<HttpResponseHead> head_;
  bool done_ = false;
  bool cancelled_ = false;
  std::optional<std::string> failure_;
  bool failedBeforeSending_ = false;  // none of the request went out
  bool tlsFailure_ = false;
  bool timedOut_ = false;
  bool requestGoing_ = false;  // a connection stands and the request is on its way
  std::chrono::milliseconds connectLimit_{0};
};

// The one HTTPS client of the application: HTTPS only, names through the
// resolver chain (per request), addresses one after another, 16 s to connect
// including the TLS handshake, ALPN "http/1.1", trust limited to the given
// roots, no proxy, no redirects, automatic decompression, idle connections
// closed after 30 s. A failure before any of the request went out raises
// HostUnreachable (another host may be tried); one after raises TransferFailed.
class HttpsClient : public QObject {
  Q_OBJECT

 public:
  HttpsClient(std::shared_ptr<NameResolver> resolver, HttpsClientSettings settings, QObject* parent = nullptr);
  ~HttpsClient() override;

  // Sends the request and waits at most headLimit for the status and headers,
  // counted from when the request goes out. totalLimit bounds the whole
  // transfer, resolution to last byte (its end fails the stream with a
  // time-out); none only for a long-lived stream whose reader bounds silence.
  QCoro::Task<std::unique_ptr<HttpStream>> open(HttpRequest request, std::chrono::milliseconds headLimit,
                                                std::optional<std::chrono::milliseconds> totalLimit);
  // Answers of API calls are small; more than this is refused.
  static constexpr std::size_t defaultMaximumBody = 8 << 20;

  // The whole answer: headLimit for the head, then bodyLimit for the rest. A body
  // (counted after decompression) past maximumBody stops the transfer with
  // TransferFailed "too_large".
  QCoro::Task<HttpResponse> fetch(HttpRequest request, std::chrono::milliseconds headLimit,
                                  std::chrono::milliseconds bodyLimit, std::size_t maximumBody = defaultMaximumBody);

  // The orderly end: every transfer stops (whoever waits on one gets
  // TransferFailed), the transport's thread is joined, and later requests fail
  // at once. Safe to repeat.
  void shutdown();

 private:
  std::shared_ptr<NameResolver> resolver_;
  HttpsClientSettings settings_;
  std::shared_ptr<CurlEngine> engine_;
};

}  // namespace orbiq::account

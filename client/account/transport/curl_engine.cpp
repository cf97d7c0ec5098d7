#include "client/account/transport/curl_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

#include "common/text.h"

namespace orbiq::account {

struct CurlEngine::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  TransferSetup setup;
  std::shared_ptr<TransferSink> sink;
  HttpResponseHead head;
  bool headDelivered = false;
  bool stoppedBySink = false;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
  }
};

namespace {

CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }

std::once_flag curlInitialised;

// Header lines arrive one by one; a status line starts a new answer (after
// "100 Continue" the real one follows), the empty line ends its head.
std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<CurlEngine::Transfer*>(context);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer.head = HttpResponseHead{};
    const auto space = line.find(' ');
    if (space != std::string_view::npos) transfer.head.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return length;
  }
  if (line.empty()) {
    if (transfer.head.status >= 200 && !transfer.headDelivered) {
      transfer.headDelivered = true;
      transfer.sink->head(transfer.head);
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = toLowerAscii(line.substr(0, colon));
  std::string value(trimSpace(line.substr(colon + 1)));
  auto& headers = transfer.head.headers;
  if (auto existing = headers.find(name); existing != headers.end()) {
    existing->second += ", " + value;
  } else {
    headers.emplace(std::move(name), std::move(value));
  }
  return length;
}

int onRequestGoing(void* context, char*, char*, int, int) {
  static_cast<CurlEngine::Transfer*>(context)->sink->requestGoing();
  return CURL_PREREQFUNC_OK;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<CurlEngine::Transfer*>(context);
  const std::size_t length = size * count;
  if (!transfer.headDelivered) {  // an answer without an empty line after its head
    transfer.headDelivered = true;
    transfer.sink->head(transfer.head);
  }
  switch (transfer.sink->chunk(std::string_view(data, length))) {
    case ChunkVerdict::taken:
      return length;
    case ChunkVerdict::pause:
      return CURL_WRITEFUNC_PAUSE;  // libcurl holds the piece and delivers it again on resume
    case ChunkVerdict::stop:
      break;
  }
  transfer.stoppedBySink = true;
  return 0;  // stops the transfer with a write error
}

bool isTlsError(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// Whether sending the request twice does no harm.
bool repeatable(const HttpRequest& request) {
  if (request.method == "GET" || request.method == "HEAD") return true;
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [](const auto& header) { return equalsIgnoreCaseAscii(header.first, "Idempotency-Key"); });
}

// "host:port:address,address" for CURLOPT_RESOLVE; IPv6 addresses in brackets.
std::string resolveEntry(const TransferSetup& setup) {
  std::string entry = setup.host + ":" + std::to_string(setup.port) + ":";
  for (std::size_t index = 0; index < setup.addresses.size(); ++index) {
    if (index > 0) entry += ',';
    const std::string& address = setup.addresses[index];
    entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
  }
  return entry;
}

}  // namespace

namespace {

void* newMulti() {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) throw std::runtime_error("libcurl could not start");
  // Enough idle connections for bursts to one host.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 16L);
  return multi;
}

}  // namespace

CurlEngine::CurlEngine(std::chrono::milliseconds idleLimit) : idleLimit_(idleLimit) {
  std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = newMulti();
  thread_ = std::thread([this] { run(); });
}

// The connection cache lives in the multi handle: a fresh handle closes every
// idle connection at once. Only with no transfer running.
void CurlEngine::closeIdleConnections() {
  void* fresh = newMulti();
  const std::lock_guard lock(mutex_);
  curl_multi_cleanup(multiOf(multi_));
  multi_ = fresh;
  connectionsMayBeOpen_ = false;
}

CurlEngine::~CurlEngine() {
  stop();
  curl_multi_cleanup(multiOf(multi_));
}

void CurlEngine::stop() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    curl_multi_wakeup(multiOf(multi_));
  }
  thread_.join();
  const TransferOutcome shutDown{false, true, false, false, "shut down"};
  for (auto& [id, transfer] : transfers_) {
    curl_multi_remove_handle(multiOf(multi_), transfer->easy);
    transfer->sink->done(shutDown);
  }
  transfers_.clear();
  std::deque<std::tuple<std::uint64_t, TransferSetup, std::shared_ptr<TransferSink>>> neverStarted;
  {
    const std::lock_guard lock(mutex_);
    neverStarted.swap(toStart_);
    stopped_ = true;
  }
  for (auto& [id, setup, sink] : neverStarted) sink->done(shutDown);
}

std::uint64_t CurlEngine::start(TransferSetup setup, std::shared_ptr<TransferSink> sink) {
  std::uint64_t id = 0;
  bool queued = false;
  {
    const std::lock_guard lock(mutex_);
    id = nextId_++;
    if (!stopped_) {
      toStart_.emplace_back(id, std::move(setup), sink);
      curl_multi_wakeup(multiOf(multi_));
      queued = true;
    }
  }
  if (!queued) sink->done(TransferOutcome{false, true, false, false, "shut down"});  // stopped: nothing runs any more
  return id;
}

void CurlEngine::cancel(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  toCancel_.push_back(id);
  curl_multi_wakeup(multiOf(multi_));
}

void CurlEngine::resume(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  toResume_.push_back(id);
  curl_multi_wakeup(multiOf(multi_));
}

void CurlEngine::addTransfer(std::uint64_t id, TransferSetup setup, std::shared_ptr<TransferSink> sink) {
  auto transfer = std::make_unique<Transfer>();
  transfer->setup = std::move(setup);
  transfer->sink = std::move(sink);
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    transfer->sink->done(TransferOutcome{false, false, false, false, "libcurl could not create a transfer"});
    return;
  }
  transfer->easy = easy;
  const TransferSetup& request = transfer->setup;
  curl_easy_setopt(easy, CURLOPT_URL, request.request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // ALPN offers http/1.1 only
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy, not even from the environment
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can unpack
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectLimit.count()));
  if (request.totalLimit) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.totalLimit->count())));
  }
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(std::max<std::int64_t>(1, idleLimit_.count() / 1000)));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Larger pieces mean fewer hand-overs to the UI thread on big downloads.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  // Addresses of a family are tried in the given order. libcurl's happy
  // eyeballs stays at its default: a longer delay makes it notice a refused
  // address only a second later, which costs more than racing the other family.

  // Name resolution is ours, per request: the entry replaces whatever an
  // earlier transfer left in the shared cache for this host and port.
  transfer->resolve = curl_slist_append(nullptr, resolveEntry(request).c_str());
  curl_easy_setopt(easy, CURLOPT_RESOLVE, transfer->resolve);

  // Trust: exactly the given roots. Debian's libcurl also reads /etc/ssl/certs
  // through its default CA path unless both defaults are cleared.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_blob roots{const_cast<char*>(request.trustedRootsPem.data()), request.trustedRootsPem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, 0L);  // no native store, no revocation shortcuts

  for (const auto& [name, value] : request.request.headers) {
    transfer->headers = curl_slist_append(transfer->headers, (name + ": " + value).c_str());
  }
  transfer->headers = curl_slist_append(transfer->headers, "Expect:");  // no 100-continue round trip
  // libcurl adds "Accept: */*" of its own; a request without one (a download) sends none.
  const bool hasAccept = std::any_of(request.request.headers.begin(), request.request.headers.end(),
                                     [](const auto& header) { return equalsIgnoreCaseAscii(header.first, "Accept"); });
  if (!hasAccept) transfer->headers = curl_slist_append(transfer->headers, "Accept:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  const std::string& method = request.request.method;
  // libcurl silently sends a request again on a new connection when a reused
  // one dies before the first answer byte. A request that must not be applied
  // twice (no idempotency key) therefore always gets a connection of its own.
  if (!repeatable(request.request)) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!request.request.body.empty() || method == "POST" || method == "PUT") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.request.body.data());
  }
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestGoing);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
  curl_multi_add_handle(multiOf(multi_), easy);
  transfers_.emplace(id, std::move(transfer));
}

void CurlEngine::finishTransfer(std::uint64_t id, int result) {
  const auto found = transfers_.find(id);
  if (found == transfers_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  transfers_.erase(found);
  curl_multi_remove_handle(multiOf(multi_), transfer->easy);

  const auto code = static_cast<CURLcode>(result);
  TransferOutcome outcome;
  outcome.succeeded = code == CURLE_OK;
  // Whether the server may have acted on the request is decided by what went
  // out, not by how the connection came about: a connection attempt that ran
  // out of time made no new connection either, just as a reused one did not.
  long requestBytes = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_REQUEST_SIZE, &requestBytes);
  outcome.requestSent = requestBytes > 0 || transfer->headDelivered;
  outcome.tlsError = !outcome.requestSent && isTlsError(code);
  outcome.timedOut = code == CURLE_OPERATION_TIMEDOUT;
  outcome.detail = transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(code);
  if (!outcome.succeeded && transfer->stoppedBySink) return;  // the receiver asked for the stop
  if (outcome.succeeded && !transfer->headDelivered) transfer->sink->head(transfer->head);
  transfer->sink->done(std::move(outcome));
}

void CurlEngine::run() {
  for (;;) {
    std::deque<std::tuple<std::uint64_t, TransferSetup, std::shared_ptr<TransferSink>>> starting;
    std::deque<std::uint64_t> cancelling;
    std::deque<std::uint64_t> resuming;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      starting.swap(toStart_);
      cancelling.swap(toCancel_);
      resuming.swap(toResume_);
    }
    for (auto& [id, setup, sink] : starting) addTransfer(id, std::move(setup), std::move(sink));
    for (const std::uint64_t id : cancelling) {
      const auto found = transfers_.find(id);
      if (found == transfers_.end()) continue;
      curl_multi_remove_handle(multiOf(multi_), found->second->easy);
      transfers_.erase(found);
    }
    for (const std::uint64_t id : resuming) {
      const auto found = transfers_.find(id);
      if (found != transfers_.end()) curl_easy_pause(found->second->easy, CURLPAUSE_CONT);
    }
    int running = 0;
    curl_multi_perform(multiOf(multi_), &running);
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multiOf(multi_), &remaining)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* privateData = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
      finishTransfer(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(privateData)),
                     static_cast<int>(message->data.result));
    }
    if (!transfers_.empty()) {
      connectionsMayBeOpen_ = true;
      idleSince_ = std::chrono::steady_clock::now();
    } else if (connectionsMayBeOpen_ && std::chrono::steady_clock::now() - idleSince_ >= idleLimit_) {
      closeIdleConnections();
    }
    const auto wait = std::min<std::chrono::milliseconds>(idleLimit_, std::chrono::milliseconds(1000));
    curl_multi_poll(multiOf(multi_), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

}  // namespace orbiq::account

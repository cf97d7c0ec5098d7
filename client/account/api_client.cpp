#include "client/account/api_client.h"

#include <charconv>

#include "client/diagnostics/event_log.h"
#include "client/storage/secure_store.h"
#include "common/random.h"
#include "common/time_format.h"

namespace orbiq::account {
namespace {

using nlohmann::json;

constexpr const char* refreshTokenKey = "rt";

void logLine(std::string_view category, const std::string& line) { diagnostics::EventLog::instance().add(category, line); }

std::string failureKind(const std::exception& error) {
  if (const auto* unreachable = dynamic_cast<const HostUnreachable*>(&error)) {
    return std::string(unreachableCauseName(unreachable->cause()));
  }
  if (const auto* failed = dynamic_cast<const TransferFailed*>(&error)) return std::string(failed->kindName());
  return "error";
}

// The "content-length" of an answer when it is a plain decimal number.
std::optional<std::size_t> announcedLength(const std::map<std::string, std::string>& headers) {
  const auto found = headers.find("content-length");
  if (found == headers.end()) return std::nullopt;
  const std::string& text = found->second;
  std::size_t length = 0;
  const std::from_chars_result parsed = std::from_chars(text.data(), text.data() + text.size(), length);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return length;
}

ApiException tooLargeError(int status) { return ApiException(status, "too_large", "文件过大"); }

ApiException connectionFailure(const HostUnreachable& error) {
  return error.isTlsFailure() ? tlsFailure() : networkFailure();
}

std::optional<std::string> headerValue(const std::map<std::string, std::string>& headers, const std::string& name) {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<TokenGrant> TokenGrant::fromData(const json& data) {
  if (!data.is_object()) return std::nullopt;
  const auto text = [&data](const char* name) -> std::string {
    const auto member = data.find(name);
    return member != data.end() && member->is_string() ? member->get<std::string>() : std::string();
  };
  TokenGrant grant{text("access_token"), text("refresh_token"), std::nullopt};
  if (grant.accessToken.empty() || grant.refreshToken.empty()) return std::nullopt;
  grant.accessExpiresAt = parseIso8601(text("access_expires_at"));  // unparseable: no expiry known
  return grant;
}

ApiClient::ApiClient(HttpsClient& http, BrandHostList& hosts, storage::SecureStore& secrets,
                     ApiClientSettings settings, Clock clock, QObject* parent)
    : QObject(parent),
      http_(http),
      hosts_(hosts),
      secrets_(secrets),
      settings_(std::move(settings)),
      clock_(std::move(clock)) {}

bool ApiClient::accessTokenValid() const {
  if (!accessToken_) return false;
  return !accessExpiresAt_ || clock_() < *accessExpiresAt_ - std::chrono::seconds(30);
}

HttpRequest ApiClient::buildHttpRequest(const ApiRequest& request, const std::string& host) const {
  RequestHeaderInputs inputs;
  inputs.channel = settings_.channel;
  inputs.deviceId = deviceId_;
  inputs.extraHeaders = request.extraHeaders;
  if (request.auth) inputs.accessToken = accessToken_;
  inputs.idempotencyKey = request.idempotencyKey;
  inputs.hasJsonBody = request.body.has_value() && request.method != "GET";
  HttpRequest http;
  http.method = request.method;
  http.url = controlPlaneUrl(host, request.path, request.query);
  http.headers = controlPlaneHeaders(inputs);
  if (inputs.hasJsonBody) http.body = request.body->dump(-1, ' ', false, json::error_handler_t::replace);
  return http;
}

ApiResponse ApiClient::evaluate(const HttpResponse& response, const std::set<int>& acceptedStatuses) const {
  ApiResponse answer{response.head.status, response.head.headers, decodeAnswerBody(response.body)};
  if ((answer.status >= 200 && answer.status <= 299) || acceptedStatuses.contains(answer.status)) return answer;
  ApiException error = apiExceptionFromAnswer(answer.status, answer.body, headerValue(answer.headers, "retry-after"));
  logLine("api", "error " + std::to_string(error.status()) + " " + error.code() +
                     " rid=" + error.requestId().value_or("-"));
  if (error.code() == "upgrade_required" && upgradeRequiredHook_) upgradeRequiredHook_();
  throw error;
}

QCoro::Task<ApiClient::Attempt> ApiClient::attempt(HttpRequest http, std::string label,
                                                  std::chrono::milliseconds headLimit) {
  Attempt result;
  try {
    result.response = co_await http_.fetch(std::move(http), headLimit, settings_.requestTimeout);
  } catch (const HostUnreachable& error) {
    logLine("net", label + " unreachable: " + failureKind(error));
    result.unreachable = connectionFailure(error);
  } catch (const TransferFailed& error) {
    logLine("net", label + " failed: " + failureKind(error));
    // A server that sends megabytes where an API answer belongs is broken, not unreachable.
    if (error.kind() == TransferFailed::Kind::tooLarge) throw badResponse(0);
    result.failed = networkFailure();
  } catch (const std::exception& error) {
    logLine("net", label + " failed: " + failureKind(error));
    result.failed = networkFailure();
  }
  co_return result;
}

QCoro::Task<ApiResponse> ApiClient::sendWithFailover(ApiRequest request) {
  const std::vector<std::string> candidates = hosts_.candidates();
  const bool repeatable = request.method == "GET" || request.idempotencyKey.has_value();
  std::optional<ApiException> lastAnswerError;
  std::optional<ApiException> lastNetworkError;
  for (const std::string& host : candidates) {
    std::string label = request.method + " " + request.path + " via " + host;
    HttpRequest http = buildHttpRequest(request, host);
    Attempt result = co_await attempt(std::move(http), label, settings_.requestTimeout);
    if (result.unreachable) {
      lastNetworkError = result.unreachable;
      continue;
    }
    if (result.failed) {
      // The server may already have acted on a request that cannot be repeated.
      if (!repeatable) throw *result.failed;
      lastNetworkError = result.failed;
      continue;
    }
    const HttpResponse& response = *result.response;
    const std::optional<json> body = decodeAnswerBody(response.body);
    if (answerMeansTryNextHost(response.head.status, body)) {
      logLine("net", label + " status " + std::to_string(response.head.status) + ", trying next host");
      lastAnswerError = apiExceptionFromAnswer(response.head.status, body,
                                               headerValue(response.head.headers, "retry-after"));
      continue;
    }
    const bool wasFirst = host == candidates.front();
    hosts_.makeSticky(host);
    if (!wasFirst && hostsChangedHook_) hostsChangedHook_();
    co_return evaluate(response, request.acceptedStatuses);
  }
  if (lastAnswerError) throw *lastAnswerError;
  if (lastNetworkError) throw *lastNetworkError;
  throw networkFailure();
}

QCoro::Task<ApiResponse> ApiClient::withAccessToken(std::function<QCoro::Task<ApiResponse>()> send) {
  if (!accessTokenValid()) co_await refresh();
  const std::optional<std::string> carried = accessToken_;
  try {
    co_return co_await sendInThisSession(send);
  } catch (const ApiException& error) {
    if (error.code() != "token_expired" && error.code() != "unauthenticated") throw;
  }
  // One refresh and one repeat; whatever the repeat gives is the result.
  co_await renewRefusedToken(carried);
  co_return co_await sendInThisSession(send);
}

QCoro::Task<ApiResponse> ApiClient::sendInThisSession(std::function<QCoro::Task<ApiResponse>()> send) {
  // Taken as the token goes out: a request that waited for a refresh across a
  // sign-in belongs to the session whose token it carries.
  const std::uint64_t generation = sessionGeneration_;
  std::optional<ApiResponse> response;
  try {
    response = co_await send();
  } catch (const ApiException&) {
    if (generation != sessionGeneration_) dropOutdatedAnswer();
    throw;
  }
  // Kept, a late answer would bring back what the sign-out cleared.
  if (generation != sessionGeneration_) dropOutdatedAnswer();
  co_return std::move(*response);
}

QCoro::Task<void> ApiClient::renewRefusedToken(std::optional<std::string> carried) {
  // A token that replaced the one the request carried while it was away is
  // fresh: the request repeats with it and nothing is refreshed again.
  if (accessToken_ == carried) {
    accessToken_.reset();
    co_await refresh();
  } else if (!accessToken_) {
    // Another request met the same refusal first and its refresh is on its
    // way: wait for it (the same flight) rather than repeat without a token.
    co_await refresh();
  }
}

QCoro::Task<ApiResponse> ApiClient::request(ApiRequest request) {
  if (!request.auth) co_return co_await sendWithFailover(std::move(request));
  // Arguments of a co_await are named first: gcc 12 can destroy temporaries
  // in a co_await expression twice.
  std::function<QCoro::Task<ApiResponse>()> send = [this, request = std::move(request)] {
    return sendWithFailover(request);
  };
  co_return co_await withAccessToken(std::move(send));
}

QCoro::Task<json> ApiClient::get(std::string path, bool auth, std::vector<std::pair<std::string, std::string>> query) {
  ApiRequest request;
  request.path = std::move(path);
  request.auth = auth;
  request.query = std::move(query);
  const ApiResponse response = co_await this->request(std::move(request));
  co_return dataOf(response.body).value_or(json());
}

QCoro::Task<json> ApiClient::post(std::string path, json body, bool auth, std::optional<std::string> idempotencyKey) {
  ApiRequest request;
  request.method = "POST";
  request.path = std::move(path);
  request.auth = auth;
  request.body = std::move(body);
  request.idempotencyKey = std::move(idempotencyKey);
  const ApiResponse response = co_await this->request(std::move(request));
  co_return dataOf(response.body).value_or(json());
}

QCoro::Task<json> ApiClient::remove(std::string path) {
  ApiRequest request;
  request.method = "DELETE";
  request.path = std::move(path);
  const ApiResponse response = co_await this->request(std::move(request));
  co_return dataOf(response.body).value_or(json());
}

QCoro::Task<bool> ApiClient::hasSession() {
  if (accessToken_) co_return true;
  try {
    const std::optional<std::string> token = co_await secrets_.read(refreshTokenKey);
    co_return token.has_value() && !token->empty();
  } catch (const std::exception&) {
    co_return false;  // an unreadable store means no session, never an error
  }
}

QCoro::Task<void> ApiClient::inSecretOrder(std::function<QCoro::Task<void>()> operation) {
  co_await secretOperations_.run(std::move(operation));
}

QCoro::Task<void> ApiClient::writeRefreshToken(std::string token) {
  std::function<QCoro::Task<void>()> write = [this, token = std::move(token)] {
    return secrets_.write(refreshTokenKey, token);
  };
  co_await inSecretOrder(std::move(write));
}

QCoro::Task<void> ApiClient::storeGrant(TokenGrant grant) {
  accessToken_ = grant.accessToken;
  accessExpiresAt_ = grant.accessExpiresAt;
  co_await writeRefreshToken(std::move(grant.refreshToken));
}

QCoro::Task<void> ApiClient::keepRefreshedGrant(TokenGrant grant, std::uint64_t generation) {
  // The new access token is taken only once its refresh token is on disk: held
  // without it, the session would end at the next start. Until then the old
  // pair stays, and a store that refuses the write fails the refresh.
  std::optional<std::string> unstored;
  try {
    co_await writeRefreshToken(grant.refreshToken);
  } catch (const std::exception& error) {
    unstored = error.what();
  }
  // A sign-in or sign-out came meanwhile; its write or removal follows this one.
  if (generation != sessionGeneration_) {
    dropOutdatedRefresh();
    co_return;
  }
  if (unstored) {
    logLine("auth", "refresh not kept, the refresh token cannot be stored: " + *unstored);
    throw ApiException(0, "secure_store", "无法保存登录状态，请稍后重试");
  }
  accessToken_ = grant.accessToken;
  accessExpiresAt_ = grant.accessExpiresAt;
  logLine("auth", "session refreshed");
}

QCoro::Task<void> ApiClient::saveTokens(TokenGrant grant) {
  ++sessionGeneration_;
  co_await storeGrant(std::move(grant));
}

QCoro::Task<void> ApiClient::clearSession() {
  ++sessionGeneration_;
  accessToken_.reset();
  accessExpiresAt_.reset();
  try {
    std::function<QCoro::Task<void>()> removal = [this] { return secrets_.remove(refreshTokenKey); };
    co_await inSecretOrder(std::move(removal));
  } catch (const std::exception& error) {
    logLine("auth", std::string("cannot delete the stored session: ") + error.what());
  }
}

void ApiClient::dropOutdatedRefresh() const {
  logLine("auth", "refresh answer dropped: signed in or out meanwhile");
  // Signed out: whoever waited for the refresh has no session any more.
  if (!accessToken_) throw ApiException(401, "no_session", "请先登录");
}

void ApiClient::dropOutdatedAnswer() {
  logLine("api", "answer dropped: signed in or out meanwhile");
  throw ApiException(401, "no_session", "请先登录");
}

QCoro::Task<void> ApiClient::refresh() {
  std::shared_ptr<RefreshFlight> flight = refreshInFlight_;
  if (!flight) {
    flight = std::make_shared<RefreshFlight>();
    refreshInFlight_ = flight;
    runRefresh(flight);  // sets the latch, possibly before it returns
  }
  const std::shared_ptr<runtime::Latch> finished = flight->finished;
  co_await finished->wait();
  if (flight->failure) std::rethrow_exception(flight->failure);
}

QCoro::Task<void> ApiClient::runRefresh(std::shared_ptr<RefreshFlight> flight) {
  try {
    co_await performRefresh();
  } catch (...) {
    flight->failure = std::current_exception();
  }
  if (refreshInFlight_ == flight) refreshInFlight_.reset();
  flight->finished->set();
}

QCoro::Task<void> ApiClient::performRefresh() {
  const std::uint64_t generation = sessionGeneration_;
  std::optional<std::string> token;
  try {
    token = co_await secrets_.read(refreshTokenKey);
  } catch (const std::exception&) {
    token.reset();  // a read failure counts as no token
  }
  if (generation != sessionGeneration_) {
    dropOutdatedRefresh();
    co_return;
  }
  if (!token || token->empty()) {
    accessToken_.reset();
    throw ApiException(401, "no_session", "请先登录");
  }
  ApiRequest request;
  request.method = "POST";
  request.path = "/auth/refresh";
  request.auth = false;
  json body = json::object();  // no brace lists in coroutines: gcc 12 miscompiles them
  body["refresh_token"] = *token;
  request.body = std::move(body);
  std::optional<TokenGrant> grant;
  std::optional<ApiException> rejected;
  try {
    const ApiResponse response = co_await sendWithFailover(std::move(request));
    grant = TokenGrant::fromData(dataOf(response.body).value_or(json()));
    if (!grant) throw badResponse(response.status);
  } catch (const ApiException& error) {
    if (error.isNetworkError() || !(error.status() == 401 || error.status() == 403 || error.code() == "invalid_argument")) {
      throw;  // a network failure never signs the user out
    }
    rejected = error;
  }
  // A sign-in or sign-out overtook this refresh: its answer, grant or rejection, is out of date.
  if (generation != sessionGeneration_) {
    dropOutdatedRefresh();
    co_return;
  }
  if (grant) {
    co_await keepRefreshedGrant(*grant, generation);
    co_return;
  }
  logLine("auth", "refresh rejected: " + rejected->code());
  co_await clearSession();
  if (sessionLostHook_) sessionLostHook_();
  throw *rejected;
}

std::string ApiClient::resolveLink(std::string_view link) const { return account::resolveLink(link, hosts_); }

QCoro::Task<std::unique_ptr<HttpStream>> ApiClient::download(std::string link, std::set<int> acceptedStatuses,
                                                             HeaderList extraHeaders) {
  co_return co_await openDownload(std::move(link), std::move(acceptedStatuses), std::move(extraHeaders),
                                  settings_.downloadDeadline);
}

QCoro::Task<std::unique_ptr<HttpStream>> ApiClient::openDownload(std::string link, std::set<int> acceptedStatuses,
                                                                 HeaderList extraHeaders,
                                                                 std::chrono::milliseconds deadline) {
  HttpRequest http;
  http.url = resolveLink(link);
  setHeader(http.headers, "X-Client-Platform", clientPlatform);
  setHeader(http.headers, "X-Client-Version", clientVersion);
  for (const auto& [name, value] : extraHeaders) setHeader(http.headers, name, value);
  std::unique_ptr<HttpStream> stream;
  std::optional<ApiException> failed;
  try {
    stream = co_await http_.open(std::move(http), settings_.requestTimeout, deadline);
  } catch (const HostUnreachable& error) {
    failed = connectionFailure(error);
  } catch (const std::exception&) {
    failed = networkFailure();
  }
  if (failed) throw *failed;
  const int status = stream->head().status;
  if (acceptedStatuses.empty() ? status == 200 : acceptedStatuses.contains(status)) co_return stream;
  // Reading the refused body to keep the connection would let a server that
  // trickles it hold this call for ever: the connection goes instead.
  stream->cancel();
  throw ApiException(status, "bad_response", "下载失败（" + std::to_string(status) + "）");
}

QCoro::Task<std::string> ApiClient::boundedDownload(std::string link, std::size_t limit) {
  // Named first: gcc 12 can destroy brace-built arguments of a co_await twice.
  std::set<int> onlyOk;
  HeaderList noHeaders;
  std::unique_ptr<HttpStream> stream = co_await openDownload(std::move(link), std::move(onlyOk), std::move(noHeaders),
                                                             settings_.boundedDownloadDeadline);
  const int status = stream->head().status;
  const std::optional<std::size_t> announced = announcedLength(stream->head().headers);
  if (announced && *announced > limit) {
    stream->cancel();
    throw tooLargeError(status);
  }
  std::string bytes;
  if (announced) bytes.reserve(*announced);
  std::optional<ApiException> failed;
  try {
    for (;;) {
      std::optional<std::string> chunk = co_await stream->next(settings_.requestTimeout);
      if (!chunk) break;
      // The first batch is taken over whole: no copy where none is needed.
      if (bytes.empty() && chunk->capacity() >= bytes.capacity()) {
        bytes = std::move(*chunk);
      } else {
        bytes += *chunk;
      }
      if (bytes.size() > limit) {
        stream->cancel();
        failed = tooLargeError(status);
        break;
      }
    }
  } catch (const std::exception&) {
    failed = networkFailure();
  }
  if (failed) throw *failed;
  co_return bytes;
}

QCoro::Task<ApiResponse> ApiClient::sendUpload(ApiRequest request, std::string body) {
  const std::vector<std::string> candidates = hosts_.candidates();
  std::optional<ApiException> lastNetworkError;
  for (const std::string& host : candidates) {
    std::string label = request.method + " " + request.path + " via " + host;
    HttpRequest http = buildHttpRequest(request, host);
    http.body = body;
    Attempt result = co_await attempt(std::move(http), label, settings_.uploadTimeout);
    // Only a host that could not be reached at all is left for the next one.
    if (result.unreachable) {
      lastNetworkError = result.unreachable;
      continue;
    }
    if (result.failed) throw *result.failed;
    hosts_.makeSticky(host);
    co_return evaluate(*result.response, request.acceptedStatuses);
  }
  if (lastNetworkError) throw *lastNetworkError;
  throw networkFailure();
}

QCoro::Task<json> ApiClient::uploadAttachment(std::string bytes, std::string fileName, std::string mediaType) {
  const std::string boundary = "orbiq-" + secureRandomHex(16);
  std::string quotedName;
  for (const char character : fileName) {
    if (character == '"' || character == '\\' || character == '\r' || character == '\n') quotedName += '_';
    else quotedName += character;
  }
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + quotedName +
                     "\"\r\nContent-Type: " + mediaType + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
  ApiRequest request;
  request.method = "POST";
  request.path = "/cs/attachments";
  request.extraHeaders.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);

  std::function<QCoro::Task<ApiResponse>()> send = [this, request = std::move(request), body = std::move(body)] {
    return sendUpload(request, body);
  };
  const ApiResponse response = co_await withAccessToken(std::move(send));
  co_return dataOf(response.body).value_or(json());
}

}  // namespace orbiq::account

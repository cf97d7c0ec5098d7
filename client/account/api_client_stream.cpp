// ApiClient's streamed requests (the chat's event stream).
#include "client/account/api_client.h"

#include "client/diagnostics/event_log.h"

namespace orbiq::account {

namespace {

// Enough of a refusal for its error object; more is not waited for.
constexpr std::size_t refusalBodyLimit = 64 * 1024;

std::string failureName(const std::exception& error) {
  if (const auto* unreachable = dynamic_cast<const HostUnreachable*>(&error)) {
    return std::string(unreachableCauseName(unreachable->cause()));
  }
  const auto* failed = dynamic_cast<const TransferFailed*>(&error);
  return failed != nullptr ? std::string(failed->kindName()) : "error";
}

}  // namespace

QCoro::Task<std::unique_ptr<HttpStream>> ApiClient::openStream(ApiRequest request, HeaderList afterAuthorization,
                                                               std::chrono::milliseconds headLimit) {
  request.auth = true;
  if (!accessTokenValid()) co_await refresh();
  for (bool renewed = false;; renewed = true) {
    const std::optional<std::string> carried = accessToken_;
    OpenedStream opened = co_await openOnFirstReachable(request, afterAuthorization, headLimit);
    const int status = opened.stream->head().status;
    if (status == 200) {
      hosts_.makeSticky(opened.host);
      co_return std::move(opened.stream);
    }
    // One refresh and one more open: a server refusing every fresh token
    // leaves the caller to its own retry schedule instead of a tight loop.
    if (status == 401 && !renewed) {
      opened.stream->cancel();
      co_await renewRefusedToken(carried);
      continue;
    }
    co_await refuseStream(std::move(opened.stream));
  }
}

QCoro::Task<ApiClient::OpenedStream> ApiClient::openOnFirstReachable(ApiRequest request, HeaderList afterAuthorization,
                                                                    std::chrono::milliseconds headLimit) {
  const std::vector<std::string> candidates = hosts_.candidates();
  std::optional<ApiException> lastError;
  for (const std::string& host : candidates) {
    HttpRequest http = buildHttpRequest(request, host);
    for (const auto& [name, value] : afterAuthorization) setHeader(http.headers, name, value);
    const std::string label = request.method + " " + request.path + " via " + host;
    try {
      // No overall deadline for a stream that is meant to stay open: its reader bounds the silence.
      std::unique_ptr<HttpStream> stream = co_await http_.open(std::move(http), headLimit, std::nullopt);
      co_return OpenedStream{std::move(stream), host};
    } catch (const HostUnreachable& error) {
      diagnostics::EventLog::instance().add("net", label + " unreachable: " + failureName(error));
      lastError = error.isTlsFailure() ? tlsFailure() : networkFailure();
    } catch (const std::exception& error) {
      // No head in time: a GET may try the next host.
      diagnostics::EventLog::instance().add("net", label + " failed: " + failureName(error));
      lastError = networkFailure();
    }
  }
  throw lastError.value_or(networkFailure());
}

QCoro::Task<void> ApiClient::refuseStream(std::unique_ptr<HttpStream> stream) {
  HttpResponse response{stream->head(), {}};
  const auto deadline = std::chrono::steady_clock::now() + settings_.requestTimeout;
  try {
    while (response.body.size() <= refusalBodyLimit) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      std::optional<std::string> chunk = co_await stream->next(std::max(left, std::chrono::milliseconds(1)));
      if (!chunk) break;
      response.body += *chunk;
    }
  } catch (const std::exception&) {
    // What arrived before the failure is all the refusal says.
  }
  stream->cancel();
  evaluate(response, {});  // raises the error of a refusal
  // A success other than 200 is no stream either.
  throw apiExceptionFromAnswer(response.head.status, decodeAnswerBody(response.body), std::nullopt);
}

}  // namespace orbiq::account

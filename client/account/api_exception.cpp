#include "client/account/api_exception.h"

#include <charconv>

namespace orbiq::account {

ApiException::ApiException(int status, std::string code, std::string message, std::optional<std::string> requestId,
                           std::map<std::string, std::string> fields, std::optional<std::chrono::seconds> retryAfter)
    : status_(status),
      code_(std::move(code)),
      message_(std::move(message)),
      requestId_(std::move(requestId)),
      fields_(std::move(fields)),
      retryAfter_(retryAfter) {
  text_ = "ApiException(" + std::to_string(status_) + " " + code_ + ": " + message_;
  if (requestId_) text_ += " rid=" + *requestId_;
  text_ += ")";
}

ApiException networkFailure() { return ApiException(0, "network", "网络连接失败，请检查网络后重试"); }
ApiException tlsFailure() { return ApiException(0, "tls", "安全连接校验失败，请检查网络环境"); }
ApiException badResponse(int status) { return ApiException(status, "bad_response", "服务器响应异常"); }

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value) {
  if (value.empty()) return std::nullopt;
  long long seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error != std::errc() || end != value.data() + value.size() || seconds < 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

namespace {

// A JSON value as text for the fields map: strings as they are, the rest as JSON.
std::string asText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ApiException apiExceptionFromAnswer(int status, const std::optional<nlohmann::json>& body,
                                    const std::optional<std::string>& retryAfterHeader) {
  std::string code = status >= 500 ? "internal" : "bad_response";
  std::string message = "服务暂时不可用（" + std::to_string(status) + "）";
  std::optional<std::string> requestId;
  std::map<std::string, std::string> fields;
  if (body && body->is_object()) {
    const auto error = body->find("error");
    if (error != body->end() && error->is_object()) {
      if (const auto member = error->find("code"); member != error->end() && member->is_string()) {
        code = member->get<std::string>();
      }
      if (const auto member = error->find("message"); member != error->end() && member->is_string()) {
        message = member->get<std::string>();
      }
      if (const auto member = error->find("request_id"); member != error->end() && member->is_string()) {
        requestId = member->get<std::string>();
      }
      if (const auto member = error->find("fields"); member != error->end() && member->is_object()) {
        for (const auto& [key, value] : member->items()) fields[key] = asText(value);
      }
    }
  }
  std::optional<std::chrono::seconds> retryAfter;
  if (retryAfterHeader) retryAfter = parseRetryAfter(*retryAfterHeader);
  return ApiException(status, std::move(code), std::move(message), std::move(requestId), std::move(fields),
                      retryAfter);
}

}  // namespace orbiq::account

#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace orbiq::account {

// The one error control-plane operations raise for expected failures: an HTTP
// status (0 without a response), a machine code, a Chinese message for the
// user, and what the server added. what() is the text form
// "ApiException(<status> <code>: <message> rid=<id>)".
class ApiException : public std::exception {
 public:
  ApiException(int status, std::string code, std::string message, std::optional<std::string> requestId = std::nullopt,
               std::map<std::string, std::string> fields = {},
               std::optional<std::chrono::seconds> retryAfter = std::nullopt);

  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& requestId() const { return requestId_; }
  const std::map<std::string, std::string>& fields() const { return fields_; }
  const std::optional<std::chrono::seconds>& retryAfter() const { return retryAfter_; }

  // "network" or "tls": the request never got an answer.
  bool isNetworkError() const { return code_ == "network" || code_ == "tls"; }
  // "unauthenticated", "token_expired" or "no_session".
  bool isAuthError() const {
    return code_ == "unauthenticated" || code_ == "token_expired" || code_ == "no_session";
  }

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int status_;
  std::string code_;
  std::string message_;
  std::optional<std::string> requestId_;
  std::map<std::string, std::string> fields_;
  std::optional<std::chrono::seconds> retryAfter_;
  std::string text_;
};

// The client's own errors with their fixed messages.
ApiException networkFailure();
ApiException tlsFailure();
ApiException badResponse(int status);

// The error of a non-success answer from its error body (none when the body
// was empty or not JSON) and its "retry-after" header (none when absent).
ApiException apiExceptionFromAnswer(int status, const std::optional<nlohmann::json>& body,
                                    const std::optional<std::string>& retryAfterHeader);

// Whole seconds from a "retry-after" value; any other form gives none.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value);

}  // namespace orbiq::account

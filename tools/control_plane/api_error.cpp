#include "tools/control_plane/api_error.h"

namespace orbiq::control_plane {

ApiError invalidArgument(const std::string& message, const char* member) {
  nlohmann::json fields;
  if (member != nullptr) fields[member] = message;
  return ApiError(400, "invalid_argument", message, std::move(fields));
}

Answer errorAnswer(const ApiError& error, std::string requestId) {
  Answer answer = errorAnswer(std::move(requestId), error.status, error.code, error.what(), error.fields);
  if (error.retryAfter) answer.headers.emplace_back("Retry-After", std::to_string(error.retryAfter->count()));
  return answer;
}

}  // namespace orbiq::control_plane

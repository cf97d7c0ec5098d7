#include "tools/control_plane/answer.h"

namespace orbiq::control_plane {

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer dataAnswer(std::string requestId, const nlohmann::json& data) {
  Answer answer;
  answer.requestId = std::move(requestId);
  answer.body = jsonText({{"data", data}});
  return answer;
}

Answer errorAnswer(std::string requestId, int status, std::string_view code, std::string_view message) {
  Answer answer;
  answer.status = status;
  answer.body = jsonText({{"error", {{"code", code}, {"message", message}, {"request_id", requestId}}}});
  answer.requestId = std::move(requestId);
  return answer;
}

}  // namespace orbiq::control_plane

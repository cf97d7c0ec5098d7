#include "tools/control_plane/dev_endpoints.h"

#include "tools/control_plane/dev_account_endpoints.h"
#include "tools/control_plane/dev_chat_endpoints.h"
#include "tools/control_plane/json_members.h"
#include "tools/control_plane/release_endpoints.h"

#include <stdexcept>

namespace orbiq::control_plane {

namespace {

// Bounded so that adding the lifetime to the clock cannot overflow.
bool withinTenYears(const nlohmann::json& seconds) {
  if (seconds.is_number_unsigned()) {
    return seconds.get<unsigned long long>() <= static_cast<unsigned long long>(tenYearsInSeconds);
  }
  if (!seconds.is_number_integer()) return false;
  const long long value = seconds.get<long long>();
  return value >= -tenYearsInSeconds && value <= tenYearsInSeconds;
}

Answer malformed(std::string requestId, const std::string& problem) {
  return errorAnswer(std::move(requestId), 400, "invalid_argument", "请求格式不正确：" + problem);
}

Answer addSession(const ReceivedRequest& request, SessionBook& sessions, std::string requestId) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return malformed(std::move(requestId), "the body must be a JSON object");
  const auto refreshToken = body.find("refresh_token");
  if (refreshToken == body.end() || !refreshToken->is_string() || refreshToken->get<std::string>().empty()) {
    return malformed(std::move(requestId), "refresh_token must be a non-empty string");
  }
  std::optional<std::string> accessToken;
  if (const auto found = body.find("access_token"); found != body.end() && !found->is_null()) {
    if (!found->is_string() || found->get<std::string>().empty()) {
      return malformed(std::move(requestId), "access_token must be a non-empty string");
    }
    accessToken = found->get<std::string>();
  }
  std::chrono::seconds lifetime = SessionBook::defaultAccessLifetime;
  if (const auto found = body.find("access_expires_in_seconds"); found != body.end()) {
    if (!withinTenYears(*found)) {
      return malformed(std::move(requestId), "access_expires_in_seconds must be an integer within ten years");
    }
    lifetime = std::chrono::seconds(found->get<long long>());
  }
  sessions.addSession(refreshToken->get<std::string>(), accessToken, lifetime);
  return dataAnswer(std::move(requestId), nlohmann::json::object());
}

Answer addScenario(const ReceivedRequest& request, ScenarioBook& scenarios, std::string requestId) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return malformed(std::move(requestId), "the body is not JSON");
  try {
    scenarios.add(parseScenario(body));
  } catch (const std::invalid_argument& problem) {
    return malformed(std::move(requestId), problem.what());
  }
  return dataAnswer(std::move(requestId), nlohmann::json::object());
}

Answer log(const RequestLog& requestLog, std::string requestId) {
  nlohmann::json requests = nlohmann::json::array();
  for (const RequestLog::Entry& entry : requestLog.entries()) requests.push_back(toJson(entry));
  return dataAnswer(std::move(requestId), {{"requests", std::move(requests)}});
}

}  // namespace

Answer answerDevRequest(const ReceivedRequest& request, SharedState& state, std::string requestId) {
  const auto expect = [&](const char* method) { return request.method == method; };
  if (request.path == "/__dev/sessions" && expect("POST"))
    return addSession(request, state.sessions, std::move(requestId));
  if (request.path == "/__dev/scenarios" && expect("POST")) {
    return addScenario(request, state.scenarios, std::move(requestId));
  }
  if (request.path == "/__dev/log" && expect("GET")) return log(state.log, std::move(requestId));
  if (request.path == "/__dev/reset" && expect("POST")) {
    state.scenarios.clear();
    state.sessions.clear();
    state.log.clear();
    state.accounts.reset();
    state.releases.reset();
    state.chat.reset();
    return dataAnswer(std::move(requestId), nlohmann::json::object());
  }
  if (std::optional<Answer> answer = answerDevAccountRequest(request, state.accounts, requestId)) {
    return std::move(*answer);
  }
  if (std::optional<Answer> answer = answerDevReleaseRequest(request, state.releases, requestId)) {
    return std::move(*answer);
  }
  if (std::optional<Answer> answer = answerDevChatRequest(request, state.accounts, state.chat, requestId)) {
    return std::move(*answer);
  }
  for (const char* path : {"/__dev/sessions", "/__dev/scenarios", "/__dev/log", "/__dev/reset"}) {
    if (request.path == path) return errorAnswer(std::move(requestId), 405, "method_not_allowed", "不支持该请求方法");
  }
  return errorAnswer(std::move(requestId), 404, "not_found", "接口不存在");
}

}  // namespace orbiq::control_plane

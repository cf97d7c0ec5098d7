#include "tools/control_plane/api_endpoints.h"

#include "common/time_format.h"

#include <string_view>

namespace orbiq::control_plane {

namespace {

Answer refresh(const ReceivedRequest& request, SessionBook& sessions, std::string requestId) {
  if (request.method != "POST") return errorAnswer(std::move(requestId), 405, "method_not_allowed", "不支持该请求方法");
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("refresh_token") || !body.at("refresh_token").is_string()) {
    return errorAnswer(std::move(requestId), 400, "invalid_argument", "请求格式不正确");
  }
  const std::optional<IssuedTokens> issued = sessions.refresh(body.at("refresh_token").get<std::string>());
  if (!issued) return errorAnswer(std::move(requestId), 401, "invalid_argument", "登录已失效，请重新登录");
  return dataAnswer(std::move(requestId), {{"access_token", issued->accessToken},
                                           {"refresh_token", issued->refreshToken},
                                           {"access_expires_at", rfc3339WithOffset(issued->accessExpiresAt, 0)},
                                           {"token_type", "Bearer"}});
}

// The token of "Authorization: Bearer <token>"; empty for anything else.
std::string bearerToken(const ReceivedRequest& request) {
  const std::string value = findHeader(request.headers, "Authorization").value_or("");
  constexpr std::string_view scheme = "bearer ";
  if (value.size() <= scheme.size() || !equalsIgnoringCase(std::string_view(value).substr(0, scheme.size()), scheme)) {
    return {};
  }
  const std::size_t start = value.find_first_not_of(' ', scheme.size());
  return start == std::string::npos ? std::string() : value.substr(start);
}

Answer privateEcho(const ReceivedRequest& request, SessionBook& sessions, std::string requestId) {
  const std::string token = bearerToken(request);
  switch (token.empty() ? AccessCheck::unknown : sessions.checkAccess(token)) {
    case AccessCheck::valid:
      return dataAnswer(std::move(requestId), toJson(request));
    case AccessCheck::expired:
      return errorAnswer(std::move(requestId), 401, "token_expired", "登录已过期");
    case AccessCheck::unknown:
      break;
  }
  return errorAnswer(std::move(requestId), 401, "unauthenticated", "请先登录");
}

}  // namespace

Answer answerApiRequest(const ReceivedRequest& request, SessionBook& sessions, std::string requestId) {
  if (request.path == "/api/v1/auth/refresh") return refresh(request, sessions, std::move(requestId));
  if (request.path == "/api/v1/dev/echo") return dataAnswer(std::move(requestId), toJson(request));
  if (request.path == "/api/v1/dev/private") return privateEcho(request, sessions, std::move(requestId));
  return errorAnswer(std::move(requestId), 404, "not_found", "接口不存在");
}

}  // namespace orbiq::control_plane

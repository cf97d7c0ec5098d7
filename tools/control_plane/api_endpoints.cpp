#include "tools/control_plane/api_endpoints.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/account_router.h"
#include "tools/control_plane/rule_set_files.h"

#include <optional>

namespace orbiq::control_plane {

namespace {

// The refresh of a session set up through /__dev/sessions; none when the token
// is not one of them (the accounts' refresh then answers).
std::optional<Answer> refreshDevSession(const ReceivedRequest& request, SessionBook& sessions, std::string& requestId) {
  if (request.method != "POST") return std::nullopt;
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("refresh_token") || !body.at("refresh_token").is_string()) {
    return std::nullopt;
  }
  const std::optional<IssuedTokens> issued = sessions.refresh(body.at("refresh_token").get<std::string>());
  if (!issued) return std::nullopt;
  return dataAnswer(std::move(requestId), tokenFields(*issued));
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

Answer answerApiRequest(const ReceivedRequest& request, SessionBook& sessions, Accounts& accounts,
                        std::string requestId) {
  if (request.path == "/api/v1/auth/refresh") {
    if (std::optional<Answer> answer = refreshDevSession(request, sessions, requestId)) return std::move(*answer);
  }
  if (request.path == "/api/v1/dev/echo") return dataAnswer(std::move(requestId), toJson(request));
  if (request.path == "/api/v1/dev/private") return privateEcho(request, sessions, std::move(requestId));
  if (std::optional<Answer> answer = answerAccountRequest(request, accounts, requestId)) return std::move(*answer);
  if (std::optional<Answer> answer = answerRuleSetFile(request, accounts, requestId)) return std::move(*answer);
  return errorAnswer(std::move(requestId), 404, "not_found", "接口不存在");
}

}  // namespace orbiq::control_plane

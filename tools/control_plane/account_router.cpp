#include "tools/control_plane/account_router.h"

#include "tools/control_plane/api_error.h"
#include "tools/control_plane/client_config_endpoint.h"
#include "tools/control_plane/device_endpoints.h"
#include "tools/control_plane/free_time.h"
#include "tools/control_plane/overview_endpoints.h"
#include "tools/control_plane/plan_endpoints.h"
#include "tools/control_plane/registration_endpoints.h"
#include "tools/control_plane/sign_in_endpoints.h"

#include <iostream>

namespace orbiq::control_plane {

namespace {

constexpr std::string_view apiBase = "/api/v1";

constexpr AccountRoute apiRoutes[] = {
    {"GET", "/public/config", publicConfiguration},
    {"GET", "/auth/challenge", issueChallenge},
    {"POST", "/auth/register", registerAccount},
    {"POST", "/auth/login", logIn},
    {"POST", "/auth/verify-email", verifyEmail},
    {"POST", "/auth/resend-code", resendCode},
    {"POST", "/auth/password/forgot", forgotPassword},
    {"POST", "/auth/refresh", refreshSignIn},
    {"POST", "/auth/logout", logOut},
    {"GET", "/auth/me", currentUser},
    {"POST", "/auth/accept-terms", acceptTerms},
    {"GET", "/auth/sessions", listSignIns},
    {"DELETE", "/auth/sessions/{}", endSignIn},
    {"POST", "/auth/password/change", changePassword},
    {"GET", "/me", accountOverview},
    {"POST", "/free/claim", claimFreeTime},
    {"GET", "/plans", listCatalogue},
    {"POST", "/plans/{}/purchase", purchase},
    {"GET", "/client/config", clientConfiguration},
};

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" that starts no escape stays as it is.
std::string percentDecoded(std::string_view segment) {
  std::string decoded;
  for (std::size_t index = 0; index < segment.size(); ++index) {
    if (segment[index] == '%' && index + 2 < segment.size() && hexValue(segment[index + 1]) >= 0 &&
        hexValue(segment[index + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(segment[index + 1]) * 16 + hexValue(segment[index + 2]));
      index += 2;
    } else {
      decoded += segment[index];
    }
  }
  return decoded;
}

// The decoded parameter (empty without one) when the path fits the pattern.
std::optional<std::string> match(std::string_view pattern, std::string_view path) {
  const std::size_t hole = pattern.find("{}");
  if (hole == std::string_view::npos) return pattern == path ? std::optional<std::string>("") : std::nullopt;
  const std::string_view before = pattern.substr(0, hole);
  const std::string_view after = pattern.substr(hole + 2);
  if (path.size() <= before.size() + after.size() || !path.starts_with(before) || !path.ends_with(after)) {
    return std::nullopt;
  }
  const std::string_view segment = path.substr(before.size(), path.size() - before.size() - after.size());
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  return percentDecoded(segment);
}

Answer handlerAnswer(AccountCall& call, std::string requestId, const nlohmann::json& data) {
  Answer answer = dataAnswer(std::move(requestId), data);
  answer.headers = std::move(call.answerHeaders);
  if (call.notModified) {
    answer.status = 304;
    answer.body.clear();
    answer.contentType.clear();
  }
  return answer;
}

}  // namespace

std::optional<Answer> answerAccountRoute(std::span<const AccountRoute> routes, std::string_view path,
                                         const ReceivedRequest& request, Accounts& accounts, std::string requestId) {
  bool pathKnown = false;
  for (const AccountRoute& route : routes) {
    std::optional<std::string> parameter = match(route.path, path);
    if (!parameter) continue;
    pathKnown = true;
    if (route.method != request.method) continue;
    std::lock_guard lock(accounts.mutex);
    AccountCall call{request, accounts, accounts.clock.now(), std::move(*parameter), {}, false};
    try {
      const nlohmann::json data = route.handler(call);
      return handlerAnswer(call, std::move(requestId), data);
    } catch (const ApiError& error) {
      return errorAnswer(error, std::move(requestId));
    } catch (const std::invalid_argument& problem) {
      return errorAnswer(std::move(requestId), 400, "invalid_argument",
                         std::string("请求格式不正确：") + problem.what());
    } catch (const std::exception& failure) {
      std::cerr << "account request " << request.method << " " << request.path << " failed: " << failure.what()
                << std::endl;
      return errorAnswer(std::move(requestId), 500, "internal", "服务器内部错误");
    }
  }
  if (pathKnown) return errorAnswer(std::move(requestId), 405, "method_not_allowed", "不支持该请求方法");
  return std::nullopt;
}

std::optional<Answer> answerAccountRequest(const ReceivedRequest& request, Accounts& accounts, std::string requestId) {
  if (!request.path.starts_with(apiBase)) return std::nullopt;
  return answerAccountRoute(apiRoutes, std::string_view(request.path).substr(apiBase.size()), request, accounts,
                            std::move(requestId));
}

}  // namespace orbiq::control_plane

#pragma once

#include "tools/control_plane/account_call.h"
#include "tools/control_plane/answer.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

// A path ("{}" stands for one segment, handed to the handler decoded) and
// the handler of one method on it.
struct AccountRoute {
  std::string_view method;
  std::string_view path;
  nlohmann::json (*handler)(AccountCall& call);
};

// Runs the route matching the path (the request's path without its base)
// under the accounts' mutex: {"data": ...} for what the handler gives (with
// the call's answer headers, or 304 when it says so), the error answer for an
// ApiError, 400 "invalid_argument" for std::invalid_argument.
// 405 when only the method differs; none when no route has the path.
std::optional<Answer> answerAccountRoute(std::span<const AccountRoute> routes, std::string_view path,
                                         const ReceivedRequest& request, Accounts& accounts, std::string requestId);

// The account endpoints under /api/v1; none for any other path.
std::optional<Answer> answerAccountRequest(const ReceivedRequest& request, Accounts& accounts, std::string requestId);

}  // namespace orbiq::control_plane

#include "tools/control_plane/account_call.h"

#include "tools/control_plane/api_error.h"
#include "tools/control_plane/sign_in_rows.h"

namespace orbiq::control_plane {

Caller authenticate(AccountCall& call, Verification verification) {
  const std::string token = bearerToken(call.request);
  const std::optional<AccessHolder> holder =
      token.empty() ? std::nullopt : accessHolder(call.database(), token, call.now);
  if (!holder) throw ApiError(401, "unauthenticated", "请先登录");
  if (holder->expired) throw ApiError(401, "token_expired", "登录已过期");
  std::optional<UserRow> user = userById(call.database(), holder->userId);
  if (!user) throw ApiError(401, "unauthenticated", "请先登录");
  if (user->suspended) throw ApiError(403, "account_suspended", "账号已被停用，请联系客服");
  touchSignIn(call.database(), holder->signInId, call.now);
  if (verification == Verification::required && !user->emailVerified) {
    throw ApiError(403, "email_unverified", "请先验证邮箱");
  }
  return Caller{std::move(*user), holder->signInId};
}

}  // namespace orbiq::control_plane

#include "tools/control_plane/device_endpoints.h"

#include "tools/control_plane/api_error.h"
#include "tools/control_plane/password_hash.h"
#include "tools/control_plane/request_body.h"
#include "tools/control_plane/sign_in_rows.h"

namespace orbiq::control_plane {

nlohmann::json listSignIns(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::notRequired);
  nlohmann::json items = nlohmann::json::array();
  for (const SignInRow& signIn : signInsOf(call.database(), caller.user.id)) {
    items.push_back({{"id", signIn.id},
                     {"kind", "client"},
                     {"system", signIn.system},
                     {"client_name", signIn.clientName},
                     {"created_at", timestampText(signIn.createdAt)},
                     {"last_seen_at", timestampText(signIn.lastSeenAt)},
                     {"current", signIn.id == caller.signInId}});
  }
  return {{"items", std::move(items)}};
}

nlohmann::json endSignIn(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::notRequired);
  if (!removeSignIn(call.database(), caller.user.id, call.pathParameter)) {
    throw ApiError(404, "session_not_found", "该设备不存在或已退出登录");
  }
  return nlohmann::json::object();
}

nlohmann::json changePassword(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::notRequired);
  const nlohmann::json body = objectBody(call);
  const std::string oldPassword = requiredText(body, "old_password");
  const std::string newPassword = requiredText(body, "new_password");
  if (characterCount(newPassword) < shortestPassword) throw invalidArgument("新密码至少 8 位", "new_password");
  if (!passwordMatches(oldPassword, caller.user.passwordHash)) {
    throw ApiError(400, "invalid_credentials", "当前密码不正确");
  }
  Transaction transaction(call.database());
  setPasswordHash(call.database(), caller.user.id, hashPassword(newPassword));
  // Whoever knew the old password is signed out everywhere but here.
  removeSignInsExcept(call.database(), caller.user.id, caller.signInId);
  transaction.commit();
  return nlohmann::json::object();
}

}  // namespace orbiq::control_plane

#include "tools/control_plane/registration_endpoints.h"

#include "tools/control_plane/api_error.h"
#include "tools/control_plane/mailbox.h"
#include "tools/control_plane/password_hash.h"
#include "tools/control_plane/request_body.h"
#include "tools/control_plane/sign_in_endpoints.h"
#include "tools/control_plane/verification_codes.h"
#include "tools/control_plane/wallet_rows.h"

#include "common/text.h"

#include <algorithm>

namespace orbiq::control_plane {

namespace {

std::optional<std::int64_t> inviter(AccountCall& call, const nlohmann::json& body) {
  const std::string inviteCode = toLowerAscii(trimSpace(optionalText(body, "invite_code").value_or("")));
  if (inviteCode.empty()) return std::nullopt;
  const std::optional<std::int64_t> inviterId = userIdByInviteCode(call.database(), inviteCode);
  if (!inviterId) throw invalidArgument("邀请码无效", "invite_code");
  return inviterId;
}

void mailNewCode(AccountCall& call, const UserRow& user, std::optional<Instant> resentAt) {
  const std::string code = issueVerificationCode(call.database(), user.id, call.now, resentAt);
  sendMail(call.database(), user.email, "verify", code, call.now);
}

ApiError rateLimited(std::chrono::seconds retryAfter) {
  ApiError error(429, "rate_limited", "操作太频繁，请稍后再试");
  error.retryAfter = std::max(retryAfter, std::chrono::seconds(1));
  return error;
}

}  // namespace

nlohmann::json registerAccount(AccountCall& call) {
  const nlohmann::json body = objectBody(call);
  spendProofOfWork(call, body);
  const std::string email = normalisedEmail(requiredText(body, "email"));
  if (!isPlausibleEmail(email)) throw invalidArgument("请输入有效的邮箱地址", "email");
  const std::string password = requiredText(body, "password");
  if (characterCount(password) < shortestPassword) throw invalidArgument("密码至少 8 位", "password");
  if (body.value("accept_terms", nlohmann::json()) != true) {
    throw invalidArgument("请先阅读并同意服务条款", "accept_terms");
  }
  const AccountSettings& settings = call.settings();
  Transaction transaction(call.database());
  if (userByEmail(call.database(), email)) throw ApiError(409, "email_taken", "该邮箱已注册，请直接登录");
  const NewUser user{email, hashPassword(password), !settings.requireEmailVerify,
                     optionalText(body, "terms_version").value_or(""), inviter(call, body)};
  const std::int64_t id = addUser(call.database(), user, call.now);
  WalletRow wallet;
  if (settings.signupBonusFen > 0) {
    wallet.bonusFen = settings.signupBonusFen;
    wallet.bonusExpiresAt = call.now + std::chrono::days(settings.signupBonusDays);
  }
  putWallet(call.database(), id, wallet);
  if (!user.emailVerified) mailNewCode(call, *userById(call.database(), id), std::nullopt);
  transaction.commit();
  return {{"email", email}, {"email_verified", user.emailVerified}};
}

nlohmann::json verifyEmail(AccountCall& call) {
  const nlohmann::json body = objectBody(call);
  const std::string email = normalisedEmail(requiredText(body, "email"));
  const std::string code(trimSpace(requiredText(body, "code")));
  std::optional<UserRow> user = userByEmail(call.database(), email);
  if (!user) throw ApiError(400, "invalid_code", "验证码错误");
  if (user->emailVerified) throw ApiError(400, "invalid_code", "邮箱已验证，请直接登录");
  const std::optional<VerificationCode> stored = verificationCodeOf(call.database(), user->id);
  if (!stored || stored->failedAttempts >= mostFailedAttempts || stored->expiresAt <= call.now) {
    throw ApiError(400, "invalid_code", "验证码已失效，请重新获取");
  }
  if (code != stored->code) {
    // Counted outside any transaction, so the refusal does not undo it.
    countFailedAttempt(call.database(), user->id);
    throw ApiError(400, "invalid_code", "验证码错误");
  }
  if (user->suspended) throw ApiError(403, "account_suspended", "账号已被停用，请联系客服");
  Transaction transaction(call.database());
  markEmailVerified(call.database(), user->id);
  dropVerificationCode(call.database(), user->id);
  user->emailVerified = true;
  nlohmann::json grant = signInGrant(call, *user, optionalText(body, "client_name").value_or(""));
  transaction.commit();
  return grant;
}

nlohmann::json resendCode(AccountCall& call) {
  std::optional<UserRow> user;
  if (findHeader(call.request.headers, "Authorization")) {
    user = authenticate(call, Verification::notRequired).user;
  } else {
    const nlohmann::json body = objectBody(call);
    spendProofOfWork(call, body);
    user = userByEmail(call.database(), normalisedEmail(requiredText(body, "email")));
  }
  // The same answer whether or not the address has an account waiting for its code.
  if (!user || user->emailVerified) return nlohmann::json::object();
  const std::optional<VerificationCode> stored = verificationCodeOf(call.database(), user->id);
  if (stored && stored->resentAt) {
    const std::chrono::seconds elapsed = call.now - *stored->resentAt;
    if (elapsed < call.settings().resendInterval) throw rateLimited(call.settings().resendInterval - elapsed);
  }
  Transaction transaction(call.database());
  mailNewCode(call, *user, call.now);
  transaction.commit();
  return nlohmann::json::object();
}

nlohmann::json forgotPassword(AccountCall& call) {
  const nlohmann::json body = objectBody(call);
  spendProofOfWork(call, body);
  const std::string email = normalisedEmail(requiredText(body, "email"));
  if (userByEmail(call.database(), email)) sendMail(call.database(), email, "reset", randomSixDigitCode(), call.now);
  return nlohmann::json::object();
}

}  // namespace orbiq::control_plane

/*
 * Implements the sign-in calls on top of the database rows and turns the results into JSON. A
 * login goes from proof of work through the password check to signInGrant, which creates a sign-in
 * and its first tokens; a refresh keeps the sign-in and gives it new tokens. Logging out, reading
 * the user and accepting the terms authenticate first and work on the caller found there. Refusals
 * leave as ApiError exceptions.
 */
#include "tools/control_plane/sign_in_endpoints.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/api_error.h"
#include "tools/control_plane/password_hash.h"
#include "tools/control_plane/request_body.h"
#include "tools/control_plane/sign_in_rows.h"

#include "common/text.h"

namespace orbiq::control_plane {

namespace {

// A missing header and one with only spaces both come out as "unknown".
std::string clientPlatform(const ReceivedRequest& request) {
  const std::string platform(trimSpace(findHeader(request.headers, "X-Client-Platform").value_or("")));
  return platform.empty() ? "unknown" : platform;
}

nlohmann::json grantFor(const IssuedTokens& tokens, const UserRow& user, const AccountSettings& settings) {
  nlohmann::json grant = tokenFields(tokens);
  grant["user"] = userRecord(user, settings);
  return grant;
}

}  // namespace

nlohmann::json signInGrant(AccountCall& call, const UserRow& user, const std::string& clientName) {
  // The sign-in row and its tokens are written together: if issueTokens throws, the row is rolled
  // back too.
  Transaction transaction(call.database());
  const std::string signInId =
      addSignIn(call.database(), user.id, std::string(trimSpace(clientName)), clientPlatform(call.request), call.now);
  const IssuedTokens tokens = issueTokens(call.database(), signInId, call.now, call.settings().accessLifetime);
  transaction.commit();
  return grantFor(tokens, user, call.settings());
}

nlohmann::json issueChallenge(AccountCall& call) {
  const IssuedChallenge challenge = call.accounts.challenges.issue(call.settings().powDifficulty, call.now);
  return {{"challenge", challenge.text},
          {"difficulty", challenge.difficulty},
          {"expires_at", timestampText(challenge.expiresAt)}};
}

nlohmann::json logIn(AccountCall& call) {
  const nlohmann::json body = objectBody(call);
  // Comes before the lookup and the password check, so neither runs for a body whose proof is
  // refused.
  spendProofOfWork(call, body);
  const std::string email = normalisedEmail(requiredText(body, "email"));
  const std::string password = requiredText(body, "password");
  const std::optional<UserRow> user = userByEmail(call.database(), email);
  // One answer for an unknown address and a wrong password, so neither tells which.
  if (!user || !passwordMatches(password, user->passwordHash)) {
    throw ApiError(400, "invalid_credentials", "邮箱或密码错误");
  }
  // Checked after the password, so this answer reaches only someone who knows it.
  if (user->suspended) throw ApiError(403, "account_suspended", "账号已被停用，请联系客服");
  return signInGrant(call, *user, optionalText(body, "client_name").value_or(""));
}

nlohmann::json refreshSignIn(AccountCall& call) {
  const nlohmann::json body = objectBody(call);
  const std::string refreshToken = requiredText(body, "refresh_token");
  const std::optional<SignInRow> signIn = signInByRefreshToken(call.database(), refreshToken);
  if (!signIn) throw ApiError(401, "invalid_argument", "登录已失效，请重新登录");
  const std::optional<UserRow> user = userById(call.database(), signIn->userId);
  if (!user) throw ApiError(401, "invalid_argument", "登录已失效，请重新登录");
  // The user row is read afresh for each refresh, so a suspension takes effect here on sign-ins
  // that already exist.
  if (user->suspended) throw ApiError(403, "account_suspended", "账号已被停用，请联系客服");
  // issueTokens overwrites the stored refresh digest, which makes the presented token useless; a
  // failure before the commit restores it, so the client can try again.
  Transaction transaction(call.database());
  const IssuedTokens tokens = issueTokens(call.database(), signIn->id, call.now, call.settings().accessLifetime);
  touchSignIn(call.database(), signIn->id, call.now);
  transaction.commit();
  return grantFor(tokens, *user, call.settings());
}

nlohmann::json logOut(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::notRequired);
  // The result is ignored, so a sign-in that is already gone gets the same empty answer.
  removeSignIn(call.database(), caller.user.id, caller.signInId);
  return nlohmann::json::object();
}

nlohmann::json currentUser(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::notRequired);
  return {{"user", userRecord(caller.user, call.settings())}};
}

nlohmann::json acceptTerms(AccountCall& call) {
  Caller caller = authenticate(call, Verification::notRequired);
  const std::string version = requiredText(objectBody(call), "terms_version");
  if (version != call.settings().termsVersion) {
    throw invalidArgument("服务条款已更新，请重新阅读后同意", "terms_version");
  }
  setAcceptedTerms(call.database(), caller.user.id, version);
  // caller.user was read before the update, so the copy is changed by hand for the answer to show
  // the new version.
  caller.user.termsVersion = version;
  return {{"user", userRecord(caller.user, call.settings())}};
}

}  // namespace orbiq::control_plane

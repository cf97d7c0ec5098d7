/*
 * Drives the account endpoints of a live server through sign-up, sign-in, mailed codes, token
 * refresh, logout and suspension. Each test starts its own TestServer and talks to it through an
 * AccountApi; settings, clock and suspension are changed through /__dev/ paths. dataOf unwraps an
 * answer that should succeed and expectError checks the status and error code of one that should
 * fail. Tokens and codes from one step feed the next, so the steps inside a test cannot be
 * reordered.
 */
#include "tools/control_plane/tests/account_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

TEST(SignIn, ProofOfWorkIsCheckedAndSpent) {
  const TestServer server;
  const AccountApi api(server);
  const auto solved = [](const std::string& challenge, int difficulty) {
    return json{{"challenge", challenge}, {"nonce", solveProofOfWork(challenge, difficulty)}};
  };
  const auto withNonce = [](const std::string& nonce) {
    return [nonce](const std::string& challenge, int) { return json{{"challenge", challenge}, {"nonce", nonce}}; };
  };
  // The last three fields default to a fresh challenge, an unmoved clock and a refusal, so an
  // entry that stops after its proof expects pow_invalid.
  const struct {
    std::string name;
    int difficulty;
    std::function<json(const std::string& challenge, int difficulty)> proof;
    bool usedBefore = false;
    long long clockShiftSeconds = 0;
    bool accepted = false;
  } cases[] = {
      {"difficulty 0 takes nonce 0", 0, withNonce("0"), false, 0, true},
      {"solved at difficulty 8", 8, solved, false, 0, true},
      {"solved at difficulty 12", 12, solved, false, 0, true},
      {"a nonce one bit short of the difficulty", 10,
       [](const std::string& challenge, int difficulty) {
         // Searches for a nonce that gives exactly one bit less than asked, 9 bits at difficulty
         // 10. A nonce picked at random could reach 10 by luck and be accepted.
         unsigned nonce = 0;
         while (proofBits(challenge, std::to_string(nonce)) != difficulty - 1) ++nonce;
         return json{{"challenge", challenge}, {"nonce", std::to_string(nonce)}};
       }},
      {"a nonce with a leading zero", 0, withNonce("01")},
      {"a signed nonce", 0, withNonce("+1")},
      {"a challenge the server never issued", 0,
       [](const std::string&, int) {
         return json{{"challenge", "never-issued"}, {"nonce", "0"}};
       }},
      {"a challenge used before", 0, withNonce("0"), true},
      {"an expired challenge", 0, withNonce("0"), false, 5 * 60 + 1},
      {"no nonce", 0,
       [](const std::string& challenge, int) {
         return json{{"challenge", challenge}};
       }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // The difficulty is set before the challenge is fetched, so that the challenge is issued under
    // the same difficulty the proof is made for.
    server.setUp("/__dev/settings", {{"pow_difficulty", entry.difficulty}});
    const std::string challenge = dataOf(api.get("/auth/challenge"))["challenge"].get<std::string>();
    const json body = {{"email", "nobody@example.com"}, {"pow", entry.proof(challenge, entry.difficulty)}};
    // The first use has to succeed. Otherwise the refusal below could come from a bad proof rather
    // than from the challenge being spent.
    if (entry.usedBefore) {
      ASSERT_EQ(api.post("/auth/password/forgot", body)->status, 200);
    }
    // The clock moves after the challenge was issued, so the shift counts as its age: 5 * 60 + 1
    // makes it 301 seconds old.
    server.setUp("/__dev/clock", {{"offset_seconds", entry.clockShiftSeconds}});
    const httplib::Result result = api.post("/auth/password/forgot", body);
    if (entry.accepted) {
      dataOf(result);
    } else {
      expectError(result, 400, "pow_invalid");
    }
  }
}

TEST(SignIn, RegistrationMailsACodeThatVerifiesTheAccount) {
  const TestServer server;
  const AccountApi api(server);
  // Blanks and capitals in the address are deliberate: the server must answer with the trimmed
  // lower-case form, and later steps use that form to find the same account.
  const json registration = {{"email", "  New.User@Example.COM "},
                             {"password", testPassword},
                             {"accept_terms", true},
                             {"terms_version", "2026-01"}};
  json registered = dataOf(api.post("/auth/register", api.withProof(registration)));
  EXPECT_EQ(registered["email"], "new.user@example.com");
  EXPECT_EQ(registered["email_verified"], false);
  expectError(api.post("/auth/register", api.withProof(registration)), 409, "email_taken");

  // Unverified, the user signs in but the account document stays closed.
  const std::string email = "new.user@example.com";
  const std::string access = accessTokenOf(api.logIn(email));
  expectError(api.get("/me", access), 403, "email_unverified");
  EXPECT_EQ(dataOf(api.get("/auth/me", access))["user"]["email_verified"], false);

  const std::string firstCode = api.lastMailedCode(email);
  // The first resend is allowed and replaces the code; the one right after it must be limited,
  // with a Retry-After between 1 and 60 seconds.
  dataOf(api.post("/auth/resend-code", json::object(), access));
  EXPECT_NE(api.lastMailedCode(email), firstCode);
  const httplib::Result tooSoon = api.post("/auth/resend-code", json::object(), access);
  expectError(tooSoon, 429, "rate_limited");
  ASSERT_TRUE(tooSoon->has_header("Retry-After"));
  const int retryAfter = std::stoi(tooSoon->get_header_value("Retry-After"));
  EXPECT_TRUE(retryAfter >= 1 && retryAfter <= 60) << retryAfter;

  const std::string code = api.lastMailedCode(email);
  // Picks a code that is certain to differ from the mailed one, even when that happens to be
  // 000000.
  const std::string wrongCode = code == "000000" ? "111111" : "000000";
  expectError(api.post("/auth/verify-email", {{"email", email}, {"code", wrongCode}}), 400, "invalid_code");
  json grant = dataOf(api.post("/auth/verify-email", {{"email", email}, {"code", code}, {"client_name", "Desk"}}));
  EXPECT_EQ(grant["user"]["email_verified"], true);
  EXPECT_EQ(grant["user"]["needs_terms"], false);

  json account = dataOf(api.get("/me", accessTokenOf(grant)));
  EXPECT_EQ(account["user"]["email"], email);
  EXPECT_EQ(account["entitlement"]["state"], "none");
  EXPECT_EQ(account["wallet"]["cash"], 0);
  EXPECT_EQ(account["wallet"]["bonus"], 500);
  EXPECT_TRUE(account["wallet"].contains("bonus_expires_at")) << account["wallet"];
  EXPECT_EQ(account["free"]["can_claim"], true);
  // Two sign-ins have happened by now, one by password and one by the verified code, and each
  // counts as a device.
  EXPECT_EQ(account["devices"].size(), 2u) << account["devices"];
  EXPECT_EQ(account["devices"][0]["system"], "windows");
  EXPECT_FALSE(account["invite"]["code"].get<std::string>().empty());
}

TEST(SignIn, VerificationCodeIsVoidAfterFiveWrongTries) {
  const TestServer server;
  const AccountApi api(server);
  const std::string email = "tries@example.com";
  dataOf(api.post("/auth/register", {{"email", email},
                                     {"password", testPassword},
                                     {"accept_terms", true},
                                     {"terms_version", "2026-01"},
                                     {"pow", api.proof()}}));
  const std::string code = api.lastMailedCode(email);
  const std::string wrongCode = code == "000000" ? "111111" : "000000";
  // Five failures use up the code, so the correct one sent afterwards gets the same invalid_code
  // answer as a wrong one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    expectError(api.post("/auth/verify-email", {{"email", email}, {"code", wrongCode}}), 400, "invalid_code");
  }
  expectError(api.post("/auth/verify-email", {{"email", email}, {"code", code}}), 400, "invalid_code");

  // Signed out, a new code is asked for with the address and a proof of work.
  dataOf(api.post("/auth/resend-code", {{"email", email}, {"pow", api.proof()}}));
  // The newly mailed code works, so the five failures voided the old code without locking the
  // account.
  dataOf(api.post("/auth/verify-email", {{"email", email}, {"code", api.lastMailedCode(email)}}));
}

TEST(SignIn, WrongPasswordAndUnknownAddressGetTheSameAnswer) {
  const TestServer server;
  server.setUp("/__dev/settings", {{"require_email_verify", false}});
  const AccountApi api(server);
  api.signUp("known@example.com");
  std::set<std::string> messages;
  // c_str() gives both pairs the same type, which the braced list needs for its element type to be
  // deduced.
  for (const auto& [email, password] :
       {std::pair{"known@example.com", "wrong password"}, std::pair{"unknown@example.com", testPassword.c_str()}}) {
    const httplib::Result result =
        api.post("/auth/login", {{"email", email}, {"password", password}, {"pow", api.proof()}});
    expectError(result, 400, "invalid_credentials");
    messages.insert(jsonBody(result)["error"]["message"].get<std::string>());
  }
  // The set drops duplicates, so one element means both messages were equal. Different texts would
  // reveal which addresses have an account.
  EXPECT_EQ(messages.size(), 1u);
}

TEST(SignIn, RefreshRotatesAndLogoutEndsTheSignIn) {
  const TestServer server;
  server.setUp("/__dev/settings", {{"require_email_verify", false}});
  const AccountApi api(server);
  const json first = api.signUp("rotate@example.com");

  json second = dataOf(api.post("/auth/refresh", {{"refresh_token", refreshTokenOf(first)}}));
  EXPECT_NE(refreshTokenOf(second), refreshTokenOf(first));
  EXPECT_EQ(second["user"]["email"], "rotate@example.com");
  // A refresh token works once: after the exchange the first is refused, while the second stays
  // usable until the logout.
  expectError(api.post("/auth/refresh", {{"refresh_token", refreshTokenOf(first)}}), 401, "invalid_argument");

  // Logging out with the access token ends the whole sign-in, so the refresh token issued beside
  // it is refused as well.
  dataOf(api.post("/auth/logout", json::object(), accessTokenOf(second)));
  expectError(api.post("/auth/refresh", {{"refresh_token", refreshTokenOf(second)}}), 401, "invalid_argument");
  expectError(api.get("/auth/me", accessTokenOf(second)), 401, "unauthenticated");
}

TEST(SignIn, ExpiredAndUnknownAccessTokensAreRefused) {
  const TestServer server;
  // A lifetime of -1 second makes access tokens expired from the moment they are issued, so no
  // waiting or clock change is needed.
  server.setUp("/__dev/settings", {{"require_email_verify", false}, {"access_lifetime_seconds", -1}});
  const AccountApi api(server);
  const json grant = api.signUp("expired@example.com");
  // An expired token and an unknown one are both 401 but carry different codes; only the first
  // tells a client that refreshing may help.
  expectError(api.get("/auth/me", accessTokenOf(grant)), 401, "token_expired");
  expectError(api.get("/auth/me", "never-issued"), 401, "unauthenticated");
  expectError(api.get("/me"), 401, "unauthenticated");

  // The new lifetime serves the token issued by the refresh. The refresh token still works
  // although its access token had expired.
  server.setUp("/__dev/settings", {{"access_lifetime_seconds", 3600}});
  const json refreshed = dataOf(api.post("/auth/refresh", {{"refresh_token", refreshTokenOf(grant)}}));
  dataOf(api.get("/me", accessTokenOf(refreshed)));
}

TEST(SignIn, SuspendedAccountIsShutOut) {
  const TestServer server;
  server.setUp("/__dev/settings", {{"require_email_verify", false}});
  const AccountApi api(server);
  const std::string email = "suspended@example.com";
  const json grant = api.signUp(email);
  // The suspension comes after the sign-up, so the checks below cover tokens that were valid when
  // issued as well as a new login with the right password.
  server.setUp("/__dev/accounts/suspend", {{"email", email}, {"suspended", true}});

  expectError(api.get("/me", accessTokenOf(grant)), 403, "account_suspended");
  expectError(api.get("/auth/me", accessTokenOf(grant)), 403, "account_suspended");
  expectError(api.post("/auth/refresh", {{"refresh_token", refreshTokenOf(grant)}}), 403, "account_suspended");
  expectError(api.post("/auth/login", {{"email", email}, {"password", testPassword}, {"pow", api.proof()}}), 403,
              "account_suspended");

  server.setUp("/__dev/accounts/suspend", {{"email", email}, {"suspended", false}});
  // The access token from before the suspension works again, which shows that suspending blocks
  // the account without revoking its tokens.
  dataOf(api.get("/me", accessTokenOf(grant)));
}

}  // namespace
}  // namespace orbiq::control_plane::testing

#include "tools/control_plane/tests/account_api.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orbiq::control_plane::testing {
namespace {

using nlohmann::json;

// A server that signs new users in without a mailbox round trip.
struct SignedUpUser {
  explicit SignedUpUser(const TestServer& server, const std::string& address = "buyer@example.com")
      : api(server), email(address) {
    server.setUp("/__dev/settings", {{"require_email_verify", false}});
    grant = api.signUp(email);
  }
  std::string access() const { return accessTokenOf(grant); }
  json wallet() const { return dataOf(api.get("/me", access()))["wallet"]; }

  AccountApi api;
  std::string email;
  json grant;
};

TEST(Purchase, BonusPaysFirstAndARepeatedKeyPaysOnceAcrossARestart) {
  TestServer server;
  const SignedUpUser user(server);
  server.setUp("/__dev/accounts/wallet", {{"email", user.email}, {"cash_fen", 3000}});
  ASSERT_EQ(user.wallet()["bonus"], 500);

  const std::string key = "0123456789abcdef0123456789abcdef";
  const httplib::Result first = user.api.post("/plans/month/purchase", json::object(), user.access(), key);
  json bought = dataOf(first);
  EXPECT_EQ(bought["order"]["bonus_used_fen"], 500);
  EXPECT_EQ(bought["order"]["cash_paid_fen"], 2500);
  EXPECT_EQ(bought["entitlement"]["state"], "active");
  EXPECT_EQ(bought["entitlement"]["plan"]["id"], "month");
  EXPECT_EQ(bought["entitlement"]["traffic_total"], 100LL << 30);
  const json expectedWallet = {{"cash", 500}, {"bonus", 0}, {"commission", 0}};
  EXPECT_EQ(user.wallet(), expectedWallet);

  const httplib::Result repeated = user.api.post("/plans/month/purchase", json::object(), user.access(), key);
  EXPECT_EQ(dataOf(repeated), bought);
  server.restart();
  const httplib::Result afterRestart = user.api.post("/plans/month/purchase", json::object(), user.access(), key);
  EXPECT_EQ(dataOf(afterRestart), bought);
  EXPECT_EQ(user.wallet(), expectedWallet);
  // The accounts hold password hashes: the owner's alone.
  const auto mode = std::filesystem::status(server.folder() / "state" / "accounts.sqlite").permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A fresh key is a new purchase: the plan extends by its days.
  server.setUp("/__dev/accounts/wallet", {{"email", user.email}, {"cash_fen", 2500}});
  json extended = dataOf(user.api.post("/plans/month/purchase", json::object(), user.access(), "second-key"));
  EXPECT_GT(extended["entitlement"]["expires_at"].get<std::string>(),
            bought["entitlement"]["expires_at"].get<std::string>());
  EXPECT_EQ(user.wallet()["cash"], 0);
}

TEST(Purchase, AnAnswerLostAfterActingLeavesThePurchaseDoneAndTheKeyRecognised) {
  TestServer server;
  const SignedUpUser user(server);
  server.setUp("/__dev/accounts/wallet", {{"email", user.email}, {"cash_fen", 6000}});
  server.addScenario(
      {{"path", "/api/v1/plans/month/purchase"}, {"act_first", true}, {"drop", "before_answer"}, {"times", 1}});
  const std::string key = "fedcba9876543210fedcba9876543210";
  EXPECT_FALSE(user.api.post("/plans/month/purchase", json::object(), user.access(), key)) << "no answer";
  const json paidOnce = {{"cash", 3500}, {"bonus", 0}, {"commission", 0}};
  EXPECT_EQ(user.wallet(), paidOnce) << "the purchase was done";
  const json repeated = dataOf(user.api.post("/plans/month/purchase", json::object(), user.access(), key));
  EXPECT_EQ(repeated["order"]["cash_paid_fen"], 2500) << "the first purchase answered";
  EXPECT_EQ(user.wallet(), paidOnce);
}

TEST(Purchase, RefusalsLeaveTheWalletAlone) {
  const TestServer server;
  const SignedUpUser user(server);
  const json walletBefore = user.wallet();
  const struct {
    std::string path;
    std::string key;
    int status;
    std::string code;
  } cases[] = {
      {"/plans/month/purchase", "", 400, "invalid_argument"},
      {"/plans/no-such-plan/purchase", "k1", 404, "plan_not_found"},
      {"/plans/quarter/purchase", "k2", 402, "insufficient_balance"},
      // The id is decoded: this is the traffic pack, which needs a plan first.
      {"/plans/pack%2D50g/purchase", "k3", 409, "not_purchasable"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.path);
    expectError(user.api.post(entry.path, json::object(), user.access(), entry.key), entry.status, entry.code);
  }
  EXPECT_EQ(user.wallet(), walletBefore);
  json catalogue = dataOf(user.api.get("/plans", user.access()));
  EXPECT_EQ(catalogue["plans"][0]["purchasable"], true);
  EXPECT_EQ(catalogue["packs"][0]["purchasable"], false);
  EXPECT_TRUE(catalogue["packs"][0].contains("reason"));
}

TEST(FreeTime, ClaimedOnceAServiceDay) {
  const TestServer server;
  // The access token has to outlive the clock's jump to the next day.
  server.setUp("/__dev/settings", {{"access_lifetime_seconds", 3 * 24 * 3600}});
  const SignedUpUser user(server);
  json claimed = dataOf(user.api.post("/free/claim", json::object(), user.access(), "claim-1"));
  EXPECT_EQ(claimed["entitlement"]["state"], "active");
  EXPECT_EQ(claimed["entitlement"]["is_trial"], true);
  EXPECT_EQ(claimed["free"]["reason"], "claimed_today");
  EXPECT_EQ(dataOf(user.api.post("/free/claim", json::object(), user.access(), "claim-1")), claimed);
  expectError(user.api.post("/free/claim", json::object(), user.access(), "claim-2"), 409, "claimed_today");

  server.setUp("/__dev/clock", {{"offset_seconds", 24 * 3600}});
  dataOf(user.api.post("/free/claim", json::object(), user.access(), "claim-3"));
}

TEST(Devices, RemovingASignInEndsItsTokens) {
  const TestServer server;
  const SignedUpUser user(server);
  const json other = user.api.logIn(user.email, testPassword, "Laptop");

  json items = dataOf(user.api.get("/auth/sessions", user.access()))["items"];
  ASSERT_EQ(items.size(), 2u) << items;
  EXPECT_EQ(items[0]["current"], true);
  EXPECT_EQ(items[1]["current"], false);
  EXPECT_EQ(items[1]["client_name"], "Laptop");
  EXPECT_EQ(items[1]["system"], "windows");

  dataOf(user.api.remove("/auth/sessions/" + items[1]["id"].get<std::string>(), user.access()));
  expectError(user.api.get("/auth/me", accessTokenOf(other)), 401, "unauthenticated");
  expectError(user.api.post("/auth/refresh", {{"refresh_token", refreshTokenOf(other)}}), 401, "invalid_argument");
  expectError(user.api.remove("/auth/sessions/" + items[1]["id"].get<std::string>(), user.access()), 404,
              "session_not_found");
  EXPECT_EQ(dataOf(user.api.get("/auth/sessions", user.access()))["items"].size(), 1u);
}

TEST(Devices, PasswordChangeSignsOutEveryOtherDevice) {
  const TestServer server;
  const SignedUpUser user(server);
  const json other = user.api.logIn(user.email);

  const httplib::Result tooShort = user.api.post(
      "/auth/password/change", {{"old_password", testPassword}, {"new_password", "short"}}, user.access());
  expectError(tooShort, 400, "invalid_argument");
  EXPECT_TRUE(jsonBody(tooShort)["error"]["fields"].contains("new_password")) << tooShort->body;
  expectError(user.api.post("/auth/password/change",
                            {{"old_password", "not it at all"}, {"new_password", "new password"}}, user.access()),
              400, "invalid_credentials");

  dataOf(user.api.post("/auth/password/change", {{"old_password", testPassword}, {"new_password", "new password"}},
                       user.access()));
  dataOf(user.api.get("/auth/me", user.access()));
  expectError(user.api.get("/auth/me", accessTokenOf(other)), 401, "unauthenticated");
  expectError(
      user.api.post("/auth/login", {{"email", user.email}, {"password", testPassword}, {"pow", user.api.proof()}}), 400,
      "invalid_credentials");
  user.api.logIn(user.email, "new password");
}

TEST(AccountDevSurface, SettingsShowInThePublicConfigurationUntilReset) {
  const TestServer server;
  const AccountApi api(server);
  server.setUp("/__dev/settings", {{"min_version", "2.1.0"}, {"require_email_verify", false}});
  json configuration = dataOf(api.get("/public/config?platform=windows"));
  EXPECT_EQ(configuration["min_version"], "2.1.0");
  EXPECT_EQ(configuration["require_email_verify"], false);
  EXPECT_EQ(configuration["site"]["name"], "Orbiq");
  api.signUp("reset@example.com");

  const httplib::Result unknown =
      server.client()->Post("/__dev/settings", R"({"no_such_setting": 1})", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);

  server.setUp("/__dev/reset", json::object());
  configuration = dataOf(api.get("/public/config?platform=windows"));
  EXPECT_FALSE(configuration.contains("min_version"));
  EXPECT_EQ(configuration["require_email_verify"], true);
  expectError(
      api.post("/auth/login", {{"email", "reset@example.com"}, {"password", testPassword}, {"pow", api.proof()}}), 400,
      "invalid_credentials");
}

}  // namespace
}  // namespace orbiq::control_plane::testing

// Reading account documents: lenient values, the members that must be text or
// absent, and what a broken control plane sends.
#include "client/account/account_records.h"
#include "client/account/document_values.h"
#include "client/account/plan_catalogue.h"
#include "client/account/signed_in_devices.h"
#include "common/time_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbiq::account {
namespace {

using nlohmann::json;

TEST(DocumentValues, IntegersFromNumbersAndDecimalTexts) {
  struct Case {
    json value;
    std::int64_t expected;
  } cases[] = {
      {json(42), 42},
      {json(-7), -7},
      {json(12.9), 12},
      {json(-12.9), -12},
      {json("1234"), 1234},
      {json("-5"), -5},
      {json("12.5"), 99},   // a decimal text is digits only
      {json(" 12"), 99},
      {json(""), 99},
      {json(true), 99},
      {json(nullptr), 99},
      {json::array(), 99},
      {json(1e300), 99},    // beyond 64 bits
      {json(std::numeric_limits<std::uint64_t>::max()), 99},
      {json("99999999999999999999"), 99},
      {json(9223372036854775807LL), 9223372036854775807LL},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(document::integer(json{{"n", value}}, "n", 99), expected) << value.dump();
  }
  EXPECT_EQ(document::integer(json::array({1}), "n", 3), 3) << "a container that is not an object";
}

TEST(DocumentValues, StrictTextsRefuseEveryOtherType) {
  EXPECT_EQ(document::textOrAbsent(json{{"t", "v"}}, "t"), "v");
  EXPECT_EQ(document::textOrAbsent(json::object(), "t"), std::nullopt);
  for (const json& wrong : {json(nullptr), json(1), json(false), json::object(), json::array()}) {
    EXPECT_THROW(document::textOrAbsent(json{{"t", wrong}}, "t"), DocumentError) << wrong.dump();
  }
}

json fullAccount() {
  return json::parse(R"({
    "user": {"id": 7, "short_no": "100234", "email": "a@b.cn", "email_verified": true, "needs_terms": false},
    "entitlement": {"state": "active", "plan": {"id": "m", "name": "月付", "kind": "time"}, "is_trial": false,
                    "expires_at": "2026-12-31T16:00:00Z", "traffic_total": "107374182400", "traffic_used": 1024,
                    "next_reset_at": "2026-12-20T00:00:00+08:00", "ip_limit": 3, "traffic_quota": 1, "period_start": "x"},
    "wallet": {"cash": 2500, "bonus": "1000", "bonus_expires_at": "2027-01-01T00:00:00Z", "commission": 5},
    "free": {"enabled": true, "minutes": 60, "window": {"start": "08:00", "end": "22:00"}, "can_claim": false,
             "next_claim_at": "2026-12-17T00:00:00Z", "reason": "claimed_today", "peak": "18:00-23:00"},
    "devices": [{"system": "Windows 11", "last_seen_at": "2026-12-16T08:00:00Z"}, 5, {"system": 3}],
    "invite": {"code": "ABC", "link": "https://x/i/ABC"},
    "capabilities": {"purchase_ui": true, "topup_link": "yes"},
    "notices": [{"kind": "traffic", "text": "流量不足 10%"}, "skip"]
  })");
}

TEST(AccountDocument, ReadsEveryMemberWithItsRules) {
  const AccountDocument account = parseAccountDocument(fullAccount());
  ASSERT_TRUE(account.user);
  EXPECT_EQ(account.user->shortNumber, "100234");
  EXPECT_TRUE(account.user->emailVerified);
  EXPECT_EQ(account.entitlement.state, EntitlementState::active);
  EXPECT_EQ(account.entitlement.planName, "月付");
  EXPECT_EQ(account.entitlement.trafficTotal, 107374182400);
  EXPECT_EQ(account.entitlement.nextResetAt, parseIso8601("2026-12-19T16:00:00Z"));
  EXPECT_EQ(account.entitlement.ipLimit, 3);
  EXPECT_EQ(account.wallet.cash, 2500);
  EXPECT_EQ(account.wallet.bonus, 1000);
  EXPECT_EQ(account.wallet.spendable(), 3500);
  EXPECT_EQ(account.free.windowStart, "08:00");
  EXPECT_EQ(account.free.reason, "claimed_today");
  ASSERT_EQ(account.devices.size(), 2u) << "the entry that is not an object is skipped";
  EXPECT_EQ(account.devices[1].system, "") << "a wrongly typed text takes its default";
  ASSERT_TRUE(account.invitation);
  EXPECT_EQ(account.invitation->code, "ABC");
  EXPECT_EQ(account.capabilities, (Capabilities{true, false}));
  ASSERT_EQ(account.notices.size(), 1u);
  EXPECT_EQ(account.notices[0].kind, "traffic");
}

TEST(AccountDocument, BrokenDocumentsDegradeToDefaults) {
  for (const char* text : {R"({})", R"([])", R"(null)", R"("me")",
                           R"({"user": "x", "entitlement": [], "wallet": 3, "free": null, "devices": {},
                               "invite": "ABC", "capabilities": [], "notices": "n"})"}) {
    const AccountDocument account = parseAccountDocument(json::parse(text));
    EXPECT_FALSE(account.user) << text;
    EXPECT_EQ(account.entitlement.state, EntitlementState::none) << text;
    EXPECT_FALSE(account.entitlement.expiresAt) << text;
    EXPECT_EQ(account.wallet.spendable(), 0) << text;
    EXPECT_FALSE(account.free.enabled) << text;
    EXPECT_TRUE(account.devices.empty()) << text;
    EXPECT_FALSE(account.invitation) << text;
    EXPECT_TRUE(account.notices.empty()) << text;
  }
}

TEST(AccountDocument, EntitlementStatesOutsideTheFiveAreNone) {
  for (const auto& [state, expected] : std::vector<std::pair<json, EntitlementState>>{
           {"active", EntitlementState::active},
           {"expired", EntitlementState::expired},
           {"exhausted", EntitlementState::exhausted},
           {"disabled", EntitlementState::disabled},
           {"none", EntitlementState::none},
           {"ACTIVE", EntitlementState::none},
           {"paused", EntitlementState::none},
           {1, EntitlementState::none}}) {
    EXPECT_EQ(parseEntitlement(json{{"state", state}}).state, expected) << state.dump();
  }
}

TEST(AccountDocument, MembersThatMustBeTextFailTheWholeDocument) {
  for (const auto& pointer : {"/user/terms_version", "/free/reason", "/free/peak", "/free/window/start",
                              "/free/window/end"}) {
    json document = fullAccount();
    document[json::json_pointer(pointer)] = 5;
    EXPECT_THROW(parseAccountDocument(document), DocumentError) << pointer;
  }
}

TEST(PublicConfig, DefaultsAndPayment) {
  const PublicConfig empty = parsePublicConfig(json::object());
  EXPECT_TRUE(empty.requireEmailVerify);
  EXPECT_FALSE(empty.emailEnabled);
  EXPECT_EQ(empty.signupBonusDays, 60);
  EXPECT_FALSE(empty.paymentAvailable);
  EXPECT_FALSE(empty.termsVersion);
  for (const auto& [payment, available] : std::vector<std::pair<json, bool>>{
           {json{{"alipay", true}}, true},
           {json{{"usdt", true}}, true},
           {json{{"alipay", false}, {"usdt", true}}, true},
           {json{{"alipay", "true"}}, false},
           {json::array(), false}}) {
    EXPECT_EQ(parsePublicConfig(json{{"payment", payment}}).paymentAvailable, available) << payment.dump();
  }
  const PublicConfig config = parsePublicConfig(json::parse(R"({
    "site": {"name": "Orbiq", "support_email": "s@o.cn"}, "require_email_verify": false, "email_enabled": true,
    "signup_bonus": {"fen": 1000}, "terms_version": "2026-01", "min_version": "2.1.0",
    "announcements": [{"id": "a1", "title": "维护", "body": 3}, 1], "features": {"agent_request": true}})"));
  EXPECT_EQ(config.site.name, "Orbiq");
  EXPECT_FALSE(config.requireEmailVerify);
  EXPECT_EQ(config.signupBonusFen, 1000);
  EXPECT_EQ(config.signupBonusDays, 60);
  EXPECT_EQ(config.termsVersion, "2026-01");
  EXPECT_EQ(config.minVersion, "2.1.0");
  ASSERT_EQ(config.announcements.size(), 1u);
  EXPECT_EQ(config.announcements[0].body, "");
  EXPECT_TRUE(config.agentRequestEnabled);
}

TEST(PublicConfig, MembersThatMustBeTextFailTheWholeDocument) {
  for (const auto& pointer : {"/terms_version", "/min_version", "/site/support_email", "/site/cs_name",
                              "/site/cs_greeting", "/cs_hours/start", "/cs_hours/end", "/free/reason"}) {
    json document = json::object();
    document[json::json_pointer(pointer)] = nullptr;
    EXPECT_THROW(parsePublicConfig(document), DocumentError) << pointer;
  }
  EXPECT_NO_THROW(parsePublicConfig(json{{"site", {{"name", 5}, {"host", 1}, {"cs_avatar_url", false}}}}));
}

TEST(Catalogue, ItemsWithTheirDefaultsAndBrokenPrices) {
  const Catalogue catalogue = parseCatalogue(json::parse(R"({
    "plans": [{"id": "month", "name": "月付", "days": 30, "traffic_bytes": "107374182400", "ip_limit": 3,
               "price_fen": 3000, "purchasable": true},
              {"id": "broken", "name": "负价", "price_fen": -100, "purchasable": true, "days": -3},
              "skip"],
    "packs": [{"id": "p", "name": "流量包", "price_fen": 1000, "reason": "需要有效套餐"}]})"));
  ASSERT_EQ(catalogue.plans.size(), 2u);
  EXPECT_EQ(catalogue.plans[0].trafficBytes, 107374182400);
  EXPECT_FALSE(catalogue.plans[0].isPack);
  EXPECT_FALSE(catalogue.plans[1].purchasable) << "a negative price is never offered";
  EXPECT_EQ(catalogue.plans[1].priceFen, 0);
  EXPECT_EQ(catalogue.plans[1].days, 0);
  ASSERT_EQ(catalogue.packs.size(), 1u);
  EXPECT_TRUE(catalogue.packs[0].isPack);
  EXPECT_FALSE(catalogue.packs[0].purchasable);
  EXPECT_EQ(catalogue.packs[0].reason, "需要有效套餐");
  EXPECT_TRUE(parseCatalogue(json{{"plans", "x"}}).plans.empty());
  EXPECT_THROW(parseCatalogue(json::parse(R"({"packs": [{"reason": 1}]})")), DocumentError);
}

TEST(SignedInDevices, ListAndItsRules) {
  const auto devices = parseSignedInDevices(json::parse(R"({"items": [
    {"id": "s1", "system": "Windows 11", "client_name": "书房电脑", "current": true, "last_seen_at": "2026-12-16T08:00:00Z"},
    {"id": "s2", "system": "iPhone 15", "client_name": ""}, 7]})"));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].current);
  EXPECT_EQ(devices[0].title(), "书房电脑");
  EXPECT_EQ(devices[1].title(), "iPhone 15") << "no client name: the system";
  EXPECT_FALSE(devices[1].current);
  EXPECT_TRUE(parseSignedInDevices(json::object()).empty());
  EXPECT_THROW(parseSignedInDevices(json{{"items", json::object()}}), DocumentError);
}

TEST(SignedInDevices, IconFromTheSystem) {
  for (const auto& [system, icon] : std::vector<std::pair<std::string, DeviceIcon>>{
           {"Android 14", DeviceIcon::phone},
           {"iOS 18", DeviceIcon::phone},
           {"IPHONE", DeviceIcon::phone},
           {"web (Chrome)", DeviceIcon::globe},
           {"WebOS on android", DeviceIcon::phone},
           {"Windows 11", DeviceIcon::computer},
           {"macOS", DeviceIcon::computer},
           {"", DeviceIcon::computer}}) {
    EXPECT_EQ(deviceIcon(system), icon) << system;
  }
}

TEST(SignedInDevices, NewPasswordNeedsEightCharacters) {
  EXPECT_EQ(newPasswordProblem("1234567"), "新密码至少 8 位");
  EXPECT_EQ(newPasswordProblem("12345678"), std::nullopt);
  EXPECT_EQ(newPasswordProblem("密码密码密码密"), "新密码至少 8 位") << "characters, not bytes";
  EXPECT_EQ(newPasswordProblem("密码密码密码密码"), std::nullopt);
}

}  // namespace
}  // namespace orbiq::account

// The rules screens apply to account documents: usable entitlement, texts,
// capabilities, display formats, purchase wording and sign-in input.
#include "client/account/display_formats.h"
#include "client/account/entitlement_rules.h"
#include "client/account/plan_catalogue.h"
#include "client/account/sign_in_rules.h"
#include "client/account/document_values.h"
#include "common/time_format.h"

#include <gtest/gtest.h>

namespace orbiq::account {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TimePoint at(const char* text) { return parseIso8601(text).value(); }

constexpr std::int64_t gibibyte = std::int64_t(1) << 30;

TEST(EntitlementRules, UsableAtTheServerCorrectedTime) {
  const TimePoint serverNow = at("2026-12-16T12:00:00Z");
  Entitlement active;
  active.state = EntitlementState::active;
  struct Case {
    const char* name;
    Entitlement entitlement;
    bool usable;
    const char* status;
  };
  auto with = [&](auto change) {
    Entitlement copy = active;
    change(copy);
    return copy;
  };
  const Case cases[] = {
      {"no expiry, no limit", active, true, "正常"},
      // The local clock may be two minutes slow; the test uses the server's time.
      {"expired a minute ago by server time", with([&](auto& e) { e.expiresAt = serverNow - 1min; }), false, "已到期"},
      {"expires exactly now", with([&](auto& e) { e.expiresAt = serverNow; }), false, "已到期"},
      {"expires later", with([&](auto& e) { e.expiresAt = serverNow + 1min; }), true, "正常"},
      {"no limit, any use", with([&](auto& e) { e.trafficUsed = 50 * gibibyte; }), true, "正常"},
      {"limit used up", with([&](auto& e) { e.trafficTotal = e.trafficUsed = 10 * gibibyte; }), false, "已到期"},
      {"limit nearly used", with([&](auto& e) { e.trafficTotal = 10 * gibibyte, e.trafficUsed = 10 * gibibyte - 1; }),
       true, "正常"},
      {"none", with([](auto& e) { e.state = EntitlementState::none; }), false, "无可用权益"},
      {"expired", with([](auto& e) { e.state = EntitlementState::expired; }), false, "已到期"},
      {"exhausted", with([](auto& e) { e.state = EntitlementState::exhausted; }), false, "流量已用完"},
      {"disabled", with([](auto& e) { e.state = EntitlementState::disabled; }), false, "已停用"},
  };
  for (const auto& [name, entitlement, usable, status] : cases) {
    EXPECT_EQ(isUsable(entitlement, serverNow), usable) << name;
    EXPECT_EQ(statusText(entitlement, serverNow), status) << name;
  }
}

TEST(EntitlementRules, RemainingTrafficStaysInItsRange) {
  const auto remaining = [](std::int64_t total, std::int64_t used) {
    Entitlement entitlement;
    entitlement.trafficTotal = total;
    entitlement.trafficUsed = used;
    return remainingTraffic(entitlement);
  };
  EXPECT_EQ(remaining(10 * gibibyte, 10 * gibibyte), 0);
  EXPECT_EQ(remaining(10 * gibibyte, 4 * gibibyte), 6 * gibibyte);
  EXPECT_EQ(remaining(5, 9), 0);
  EXPECT_EQ(remaining(0, 0), 0);
  EXPECT_EQ(remaining(INT64_MAX, INT64_MIN), std::int64_t(1) << 62) << "no overflow at the extremes";
  EXPECT_EQ(remaining(INT64_MIN, INT64_MAX), 0);
}

TEST(EntitlementRules, EffectiveEntitlementPrefersTheAccount) {
  AccountDocument account;
  account.entitlement.state = EntitlementState::exhausted;
  Entitlement configured;
  configured.state = EntitlementState::active;
  EXPECT_EQ(effectiveEntitlement(account, configured).state, EntitlementState::exhausted);
  EXPECT_EQ(effectiveEntitlement(std::nullopt, configured).state, EntitlementState::active);
  EXPECT_EQ(effectiveEntitlement(std::nullopt, std::nullopt).state, EntitlementState::none);
}

TEST(EntitlementRules, CapabilitiesMergeAndFallBack) {
  const auto config = [](bool purchase, bool topUp) {
    PublicConfig value;
    value.capabilities = {purchase, topUp};
    value.paymentAvailable = true;
    return std::optional(value);
  };
  const auto account = [](bool purchase, bool topUp) {
    AccountDocument value;
    value.capabilities = {purchase, topUp};
    return std::optional(value);
  };
  const std::optional<json> saved = json{{"purchase_ui", true}, {"topup_link", true}};
  struct Case {
    const char* name;
    std::optional<PublicConfig> publicConfig;
    std::optional<AccountDocument> account;
    std::optional<json> saved;
    Capabilities expected;
  } cases[] = {
      {"both loaded: both must agree", config(true, true), account(false, true), saved, {false, true}},
      {"only public configuration", config(true, false), std::nullopt, saved, {true, false}},
      {"only account", std::nullopt, account(false, true), saved, {false, true}},
      {"neither: the saved flags", std::nullopt, std::nullopt, saved, {true, true}},
      {"neither and nothing saved", std::nullopt, std::nullopt, std::nullopt, {false, false}},
      {"neither and an unreadable value", std::nullopt, std::nullopt, json("x"), {false, false}},
  };
  for (const auto& [name, publicConfig, accountDocument, savedValue, expected] : cases) {
    EXPECT_EQ(effectiveCapabilities(publicConfig, accountDocument, savedValue), expected) << name;
  }
  EXPECT_TRUE(onlineTopUpOffered({false, true}, config(false, true)));
  EXPECT_FALSE(onlineTopUpOffered({false, true}, std::nullopt)) << "needs the public configuration";
  auto withoutPayment = config(true, true);
  withoutPayment->paymentAvailable = false;
  EXPECT_FALSE(onlineTopUpOffered({true, true}, withoutPayment));
  EXPECT_FALSE(onlineTopUpOffered({true, false}, config(true, true)));
}

TEST(DisplayFormats, MoneyAndYuan) {
  for (const auto& [fen, money, banner] : std::vector<std::tuple<std::int64_t, std::string, std::string>>{
           {1234, "¥12.34", "12.34"},
           {5, "¥0.05", "0.05"},
           {-250, "-¥2.50", "-2.50"},
           {0, "¥0.00", "0"},
           {1000, "¥10.00", "10"},
           {1050, "¥10.50", "10.50"},
           {INT64_MIN, "-¥92233720368547758.08", "-92233720368547758.08"}}) {
    EXPECT_EQ(formatMoney(fen), money) << fen;
    EXPECT_EQ(formatBannerYuan(fen), banner) << fen;
  }
}

TEST(DisplayFormats, DataSizes) {
  constexpr std::int64_t tebibyte = std::int64_t(1) << 40;
  for (const auto& [bytes, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0 B"},
           {1023, "1023 B"},
           {1024, "1.00 KB"},
           {1536, "1.50 KB"},
           {10 * 1024, "10.0 KB"},
           {100 * 1024, "100 KB"},
           {1048576, "1.00 MB"},
           {10 * gibibyte + gibibyte / 2, "10.5 GB"},
           {5 * tebibyte, "5.00 TB"},
           {2048 * tebibyte, "2048 TB"}}) {
    EXPECT_EQ(formatDataSize(bytes), text) << bytes;
  }
}

TEST(DisplayFormats, TimesInChina) {
  EXPECT_EQ(formatTimeStamp(at("2026-12-16T16:30:00Z")), "2026-12-17 00:30");
  EXPECT_EQ(formatTimeStamp(at("2026-01-02T03:04:59Z")), "2026-01-02 11:04");
  EXPECT_EQ(formatTimeStamp(at("2026-12-31T23:00:00+08:00")), "2026-12-31 23:00");
  EXPECT_EQ(formatTimeStamp(std::nullopt), "—");
  EXPECT_EQ(formatClockTime(at("2026-12-16T16:30:00Z")), "00:30");
  EXPECT_EQ(formatClockTime(at("2026-12-16T01:05:00Z")), "09:05");
  EXPECT_EQ(formatClockTime(std::nullopt), "—");
  for (const auto& [seconds, text] : std::vector<std::pair<long long, std::string>>{
           {59, "00:59"}, {3599, "59:59"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {0, "00:00"}, {-5, "00:00"},
           {100 * 3600, "100:00:00"}}) {
    EXPECT_EQ(formatRemainingDuration(std::chrono::seconds(seconds)), text) << seconds;
  }
}

TEST(Purchase, SplitLabelAndConfirmation) {
  struct Case {
    const char* name;
    std::int64_t price, bonus, cash;
    bool affordable;
    bool zeroPriceLabel;
    PurchaseConfirmation confirmation;
  } cases[] = {
      {"bonus pays it all", 3000, 5000, 0, true, true,
       {"使用赠金免费开通", "本次将优先使用活动赠金抵扣 ¥30.00，实付现金 ¥0.00，确认免费开通「月付」？", "确认 0 元开通"}},
      {"bonus pays part", 3000, 1000, 2500, true, false,
       {"确认开通", "本次将优先抵扣赠金 ¥10.00，现金支付 ¥20.00，确认开通「月付」？", "确认开通"}},
      {"cash only", 3000, 0, 3000, true, false, {"确认开通", "使用余额 ¥30.00 开通「月付」？", "确认开通"}},
      {"one fen short", 3000, 0, 2999, false, false, {"确认开通", "使用余额 ¥30.00 开通「月付」？", "确认开通"}},
      {"price 0, no bonus", 0, 0, 0, true, false,
       {"使用赠金免费开通", "本次将优先使用活动赠金抵扣 ¥0.00，实付现金 ¥0.00，确认免费开通「月付」？", "确认 0 元开通"}},
      {"a negative bonus pays nothing", 3000, -500, 3500, true, false,
       {"确认开通", "使用余额 ¥30.00 开通「月付」？", "确认开通"}},
  };
  for (const auto& testCase : cases) {
    CatalogueItem plan;
    plan.name = "月付";
    plan.priceFen = testCase.price;
    const PurchaseSplit split = purchaseSplit(testCase.price, testCase.bonus, testCase.cash);
    EXPECT_EQ(split.affordable(), testCase.affordable) << testCase.name;
    EXPECT_EQ(showsZeroPriceLabel(plan, testCase.bonus), testCase.zeroPriceLabel) << testCase.name;
    const PurchaseConfirmation confirmation = purchaseConfirmation(plan, split);
    EXPECT_EQ(confirmation.title, testCase.confirmation.title) << testCase.name;
    EXPECT_EQ(confirmation.message, testCase.confirmation.message) << testCase.name;
    EXPECT_EQ(confirmation.confirmButton, testCase.confirmation.confirmButton) << testCase.name;
  }
  CatalogueItem pack;
  pack.isPack = true;
  pack.priceFen = 1000;
  EXPECT_FALSE(showsZeroPriceLabel(pack, 5000)) << "packs never get the label";
  EXPECT_TRUE(purchaseSplit(1, INT64_MAX, INT64_MAX).affordable()) << "a huge wallet does not wrap";
}

TEST(SignInRules, InputIsNormalisedAndChecked) {
  EXPECT_EQ(normaliseEmail("  User.Name@Example.COM \t"), "user.name@example.com");
  // Unicode white space goes too: an input method's ideographic space, a no-break space.
  EXPECT_EQ(normaliseEmail("User@Example.cn\u3000"), "user@example.cn");
  EXPECT_EQ(normaliseEmail("\u00A0user@example.cn\u2003\uFEFF"), "user@example.cn");
  // Lower-casing stays ASCII, as the server's own normalisation: a non-ASCII
  // letter is kept as typed, so every client sends one address the same way.
  EXPECT_EQ(normaliseEmail("\u00C9mile@Example.COM"), "\u00C9mile@example.com");
  EXPECT_FALSE(isVerificationCodeComplete("12345"));
  EXPECT_TRUE(isVerificationCodeComplete("123456"));
  EXPECT_FALSE(isVerificationCodeComplete("1234567"));
  EXPECT_TRUE(isVerificationCodeComplete("一二三四五六")) << "characters, not bytes";
  EXPECT_EQ(clientName(std::nullopt), "Windows PC");
  EXPECT_EQ(clientName("   "), "Windows PC");
  EXPECT_EQ(clientName("  书房电脑 "), "书房电脑");
  EXPECT_EQ(clientName("\u3000书房电脑\u3000"), "书房电脑");
  EXPECT_EQ(clientName("\u3000\u00A0"), "Windows PC");
}

TEST(SignInRules, ChallengeNeedsTextAndANumber) {
  const Challenge challenge = parseChallenge(json{{"challenge", "c1"}, {"difficulty", 12.7}, {"expires_at", 5}});
  EXPECT_EQ(challenge.text, "c1");
  EXPECT_EQ(challenge.difficulty, 12);
  for (const char* text : {R"({"difficulty": 8})", R"({"challenge": 1, "difficulty": 8})", R"({"challenge": "c"})",
                           R"({"challenge": "c", "difficulty": "8"})", R"([])"}) {
    EXPECT_THROW(parseChallenge(json::parse(text)), DocumentError) << text;
  }
  EXPECT_GT(parseChallenge(json{{"challenge", "c"}, {"difficulty", 1e300}}).difficulty, 32);
  EXPECT_GT(parseChallenge(json{{"challenge", "c"}, {"difficulty", UINT64_MAX}}).difficulty, 32);
  EXPECT_EQ(proofMember(challenge, "183"), (json{{"challenge", "c1"}, {"nonce", "183"}}));
}

}  // namespace
}  // namespace orbiq::account

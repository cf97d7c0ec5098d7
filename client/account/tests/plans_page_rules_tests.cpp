// The plans page's rules: the balance card, each item's card and what a press
// of its button leads to.
#include "client/account/plans_page_rules.h"

#include <gtest/gtest.h>

namespace orbiq::account {
namespace {

// Builds the catalogue entry for these tests. The id follows isPack, while the name is the same
// for packs and plans, so expected cards differ in id but never in title. Traffic is in bytes and
// price in fen: 3000 shows as ¥30.00.
CatalogueItem item(bool isPack, std::int64_t days, std::int64_t traffic, std::int64_t devices, std::int64_t price,
                   bool purchasable, std::optional<std::string> reason = std::nullopt) {
  CatalogueItem entry;
  entry.isPack = isPack;
  entry.id = isPack ? "pack" : "plan";
  entry.name = "月度套餐";
  entry.days = days;
  entry.trafficBytes = traffic;
  entry.ipLimit = devices;
  entry.priceFen = price;
  entry.purchasable = purchasable;
  entry.reason = std::move(reason);
  return entry;
}

// The 64-bit type matters: 100 * gibibyte is about 1.07e11, which would overflow a 32-bit int.
// Summaries divide by this binary unit, although they print "GB".
constexpr std::int64_t gibibyte = 1LL << 30;

TEST(PlansPageRules, BalanceCardCountsBothPartsAndNamesTheBonus) {
  EXPECT_EQ(balanceCard(std::nullopt).balance, "¥0.00") << "no account document";
  EXPECT_FALSE(balanceCard(std::nullopt).bonusNote);
  EXPECT_FALSE(balanceCard(Wallet{1234, 0, std::nullopt}).bonusNote);
  // The balance is the sum of the first two wallet amounts, 1000 + 250 = 1250 fen, and the note
  // repeats the bonus share alone. With a bonus of zero or less the note stays empty.
  const BalanceCard withBonus = balanceCard(Wallet{1000, 250, std::nullopt});
  EXPECT_EQ(withBonus.balance, "¥12.50");
  EXPECT_EQ(withBonus.bonusNote, "含赠送 ¥2.50");
  EXPECT_FALSE(balanceCard(Wallet{1000, -5, std::nullopt}).bonusNote) << "a broken negative bonus is not shown";
}

TEST(PlansPageRules, ItemCards) {
  // Each row pairs an entry and the available bonus with the full expected card. Zero days,
  // traffic or devices drop out of the summary together with their separator. The "0 元开通" label
  // needs a plan whose non-zero price the bonus covers: a pack keeps "开通" even with 5000 against
  // 1000, and so does a free plan with no bonus. The label ignores purchasable, which decides only
  // whether the button is enabled and whether a reason may show.
  const struct {
    const char* name;
    CatalogueItem entry;
    std::int64_t bonus;
    ItemCard card;
  } cases[] = {
      {"a plan with every part", item(false, 30, 100 * gibibyte, 3, 3000, true), 0,
       {"plan", "月度套餐", "30 天 · 100 GB · 3 台设备同时在线", std::nullopt, "¥30.00", "开通", true}},
      {"the bonus pays the plan", item(false, 30, 100 * gibibyte, 3, 3000, true), 3000,
       {"plan", "月度套餐", "30 天 · 100 GB · 3 台设备同时在线", std::nullopt, "¥30.00", "0 元开通", true}},
      {"a pack below the bonus", item(true, 0, 50 * gibibyte, 0, 1000, true), 5000,
       {"pack", "月度套餐", "50.0 GB", std::nullopt, "¥10.00", "开通", true}},
      {"a free plan", item(false, 1, 0, 0, 0, true), 0, {"plan", "月度套餐", "1 天", std::nullopt, "¥0.00", "开通", true}},
      {"nothing to summarise", item(false, 0, 0, 0, 100, true), 0,
       {"plan", "月度套餐", "", std::nullopt, "¥1.00", "开通", true}},
      {"not purchasable, with the reason", item(true, 0, 50 * gibibyte, 0, 1000, false, "需先开通时长套餐"), 0,
       {"pack", "月度套餐", "50.0 GB", "需先开通时长套餐", "¥10.00", "开通", false}},
      {"not purchasable, no reason", item(false, 30, 0, 2, 3000, false), 9000,
       {"plan", "月度套餐", "30 天 · 2 台设备同时在线", std::nullopt, "¥30.00", "0 元开通", false}},
      {"a reason on a purchasable item is not shown", item(false, 30, 0, 0, 3000, true, "限时"), 0,
       {"plan", "月度套餐", "30 天", std::nullopt, "¥30.00", "开通", true}},
      {"an empty reason shows nothing", item(false, 30, 0, 0, 3000, false, ""), 0,
       {"plan", "月度套餐", "30 天", std::nullopt, "¥30.00", "开通", false}},
  };
  for (const auto& testCase : cases) {
    // Names the row in failure output, since the expectations below carry no message and the loop
    // goes on after a failure.
    SCOPED_TRACE(testCase.name);
    const ItemCard card = itemCard(testCase.entry, testCase.bonus);
    EXPECT_EQ(card.id, testCase.card.id);
    EXPECT_EQ(card.title, testCase.card.title);
    EXPECT_EQ(card.summary, testCase.card.summary);
    // Compares optionals, so an absent reason and an empty string differ. The row with an empty
    // reason must give no value at all.
    EXPECT_EQ(card.reason, testCase.card.reason);
    EXPECT_EQ(card.price, testCase.card.price);
    EXPECT_EQ(card.buttonText, testCase.card.buttonText);
    EXPECT_EQ(card.buttonEnabled, testCase.card.buttonEnabled);
  }
}

// The flag picks both the advice and offersTopUp, so a dialog that points to customer service
// never offers a top-up as well.
TEST(PlansPageRules, InsufficientBalanceSendsToTheWebsiteOrToSupport) {
  const InsufficientBalanceDialog online = insufficientBalanceDialog(true);
  EXPECT_EQ(online.title, "余额不足");
  EXPECT_EQ(online.text, "请前往网站充值余额后开通。");
  EXPECT_TRUE(online.offersTopUp);
  const InsufficientBalanceDialog offline = insufficientBalanceDialog(false);
  EXPECT_EQ(offline.title, "余额不足");
  EXPECT_EQ(offline.text, "当前可用余额不足，请在“我的 → 在线客服”联系客服协助充值。");
  EXPECT_FALSE(offline.offersTopUp);
}

TEST(PlansPageRules, APressChecksTheBalanceBeforeAsking) {
  const CatalogueItem plan = item(false, 30, 0, 0, 3000, true);
  EXPECT_TRUE(purchaseStart(plan, std::nullopt).insufficient) << "no account document: an empty wallet";
  // One fen short of 3000 is already insufficient.
  EXPECT_TRUE(purchaseStart(plan, Wallet{2999, 0, std::nullopt}).insufficient);
  // Cash and bonus count together, 2500 + 1000 = 3500, which covers 3000. The bonus is spent first
  // and in full, so cash pays the remaining 2000 fen, not the 2500 available.
  const PurchaseStart partly = purchaseStart(plan, Wallet{2500, 1000, std::nullopt});
  // Stops the test here on failure, because the confirmation is only meaningful when the balance
  // suffices.
  ASSERT_FALSE(partly.insufficient);
  EXPECT_EQ(partly.confirmation.message, "本次将优先抵扣赠金 ¥10.00，现金支付 ¥20.00，确认开通「月度套餐」？");
  // A zero price passes even with no wallet, and the confirm button uses the zero-yuan wording
  // although no bonus is involved.
  const PurchaseStart free = purchaseStart(item(false, 1, 0, 0, 0, true), std::nullopt);
  ASSERT_FALSE(free.insufficient) << "price 0 needs no balance";
  EXPECT_EQ(free.confirmation.confirmButton, "确认 0 元开通");
}

}  // namespace
}  // namespace orbiq::account

#include "client/account/plans_page_rules.h"

#include "client/account/display_formats.h"

namespace orbiq::account {

BalanceCard balanceCard(const std::optional<Wallet>& wallet) {
  const Wallet shown = wallet.value_or(Wallet{});
  BalanceCard card{formatMoney(shown.spendable()), std::nullopt};
  if (shown.bonus > 0) card.bonusNote = "含赠送 " + formatMoney(shown.bonus);
  return card;
}

std::string itemSummary(const CatalogueItem& item) {
  std::vector<std::string> parts;
  if (item.days > 0) parts.push_back(std::to_string(item.days) + " 天");
  if (item.trafficBytes > 0) parts.push_back(formatDataSize(item.trafficBytes));
  if (item.ipLimit > 0) parts.push_back(std::to_string(item.ipLimit) + " 台设备同时在线");
  std::string summary;
  for (const std::string& part : parts) summary += (summary.empty() ? "" : " · ") + part;
  return summary;
}

ItemCard itemCard(const CatalogueItem& item, std::int64_t bonusFen) {
  ItemCard card;
  card.id = item.id;
  card.title = item.name;
  card.summary = itemSummary(item);
  if (!item.purchasable && item.reason && !item.reason->empty()) card.reason = item.reason;
  card.price = formatMoney(item.priceFen);
  card.buttonText = showsZeroPriceLabel(item, bonusFen) ? "0 元开通" : "开通";
  card.buttonEnabled = item.purchasable;
  return card;
}

InsufficientBalanceDialog insufficientBalanceDialog(bool onlineTopUpOffered) {
  if (onlineTopUpOffered) return {"余额不足", "请前往网站充值余额后开通。", true};
  return {"余额不足", "当前可用余额不足，请在“我的 → 在线客服”联系客服协助充值。", false};
}

PurchaseStart purchaseStart(const CatalogueItem& item, const std::optional<Wallet>& wallet) {
  const Wallet shown = wallet.value_or(Wallet{});
  const PurchaseSplit split = purchaseSplit(item.priceFen, shown.bonus, shown.cash);
  if (!split.affordable()) return {true, {}};
  return {false, purchaseConfirmation(item, split)};
}

}  // namespace orbiq::account

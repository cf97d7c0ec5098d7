#pragma once

#include "client/account/account_records.h"
#include "client/account/plan_catalogue.h"

#include <optional>
#include <string>
#include <vector>

namespace orbiq::account {

// The balance card: cash and bonus together, and the bonus's share beside it
// when there is one. No account document counts as an empty wallet.
struct BalanceCard {
  std::string balance;                 // "¥12.34"
  std::optional<std::string> bonusNote;  // "含赠送 ¥2.00"
};
BalanceCard balanceCard(const std::optional<Wallet>& wallet);

// One card of the catalogue, the same for plans and packs.
struct ItemCard {
  std::string id;
  std::string title;
  std::string summary;                // "30 天 · 100 GB · 3 台设备同时在线"; may be empty
  std::optional<std::string> reason;  // only for an item that cannot be bought, when the server says why
  std::string price;
  std::string buttonText;  // "0 元开通" or "开通"
  bool buttonEnabled = false;
};
std::string itemSummary(const CatalogueItem& item);
ItemCard itemCard(const CatalogueItem& item, std::int64_t bonusFen);

// The insufficient-balance dialog: with online top-up it sends the user to
// the website, otherwise to customer service.
struct InsufficientBalanceDialog {
  std::string title;
  std::string text;
  bool offersTopUp = false;  // a "前往充值" button beside "知道了"
};
InsufficientBalanceDialog insufficientBalanceDialog(bool onlineTopUpOffered);

// What pressing an item's button leads to: the insufficient-balance dialog,
// without asking the server, or the confirmation.
struct PurchaseStart {
  bool insufficient = false;
  PurchaseConfirmation confirmation;  // when affordable
};
PurchaseStart purchaseStart(const CatalogueItem& item, const std::optional<Wallet>& wallet);

}  // namespace orbiq::account

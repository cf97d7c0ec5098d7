#include "client/account/plan_catalogue.h"

#include "client/account/display_formats.h"
#include "client/account/document_values.h"

#include <algorithm>

namespace orbiq::account {

namespace {

CatalogueItem parseItem(const nlohmann::json& entry, bool isPack) {
  CatalogueItem item;
  item.isPack = isPack;
  item.id = document::text(entry, "id");
  item.name = document::text(entry, "name");
  item.days = std::max<std::int64_t>(0, document::integer(entry, "days"));
  item.trafficBytes = std::max<std::int64_t>(0, document::integer(entry, "traffic_bytes"));
  item.ipLimit = std::max<std::int64_t>(0, document::integer(entry, "ip_limit"));
  item.priceFen = document::integer(entry, "price_fen");
  item.purchasable = document::boolean(entry, "purchasable");
  item.reason = document::textOrAbsent(entry, "reason");
  if (item.priceFen < 0) {
    item.priceFen = 0;
    item.purchasable = false;
    item.reason = "价格异常，暂不可购买";
  }
  return item;
}

std::vector<CatalogueItem> parseItems(const nlohmann::json& list, bool arePacks) {
  std::vector<CatalogueItem> items;
  for (const auto& entry : list) {
    if (entry.is_object()) items.push_back(parseItem(entry, arePacks));
  }
  return items;
}

}  // namespace

Catalogue parseCatalogue(const nlohmann::json& data) {
  return Catalogue{parseItems(document::list(data, "plans"), false), parseItems(document::list(data, "packs"), true)};
}

bool PurchaseSplit::affordable() const { return balance >= bonusUsed + cashPaid; }

PurchaseSplit purchaseSplit(std::int64_t priceFen, std::int64_t bonusFen, std::int64_t cashFen) {
  // A negative bonus (a broken document) pays nothing; sums saturate rather than wrap.
  const std::int64_t bonus = std::max<std::int64_t>(0, bonusFen);
  const std::int64_t price = std::max<std::int64_t>(0, priceFen);
  PurchaseSplit split;
  if (__builtin_add_overflow(cashFen, bonus, &split.balance)) split.balance = INT64_MAX;
  split.bonusUsed = std::min(bonus, price);
  split.cashPaid = price - split.bonusUsed;
  return split;
}

bool showsZeroPriceLabel(const CatalogueItem& item, std::int64_t bonusFen) {
  return !item.isPack && item.priceFen > 0 && item.priceFen <= bonusFen;
}

PurchaseConfirmation purchaseConfirmation(const CatalogueItem& item, const PurchaseSplit& split) {
  const std::int64_t price = split.bonusUsed + split.cashPaid;
  if (split.bonusUsed == price) {
    return {"使用赠金免费开通",
            "本次将优先使用活动赠金抵扣 " + formatMoney(split.bonusUsed) + "，实付现金 ¥0.00，确认免费开通「" +
                item.name + "」？",
            "确认 0 元开通"};
  }
  if (split.bonusUsed == 0) {
    return {"确认开通", "使用余额 " + formatMoney(price) + " 开通「" + item.name + "」？", "确认开通"};
  }
  return {"确认开通",
          "本次将优先抵扣赠金 " + formatMoney(split.bonusUsed) + "，现金支付 " + formatMoney(split.cashPaid) +
              "，确认开通「" + item.name + "」？",
          "确认开通"};
}

}  // namespace orbiq::account

#include "tools/control_plane/plan_endpoints.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/api_error.h"
#include "tools/control_plane/catalogue.h"
#include "tools/control_plane/entitlement_rules.h"
#include "tools/control_plane/idempotent_call.h"

#include <algorithm>

namespace orbiq::control_plane {

namespace {

nlohmann::json catalogueEntry(const CatalogueItem& item, const std::optional<std::string>& reason) {
  nlohmann::json entry = {{"id", item.id},
                          {"kind", kindName(item.kind)},
                          {"name", item.name},
                          {"days", item.days},
                          {"traffic_bytes", item.trafficBytes},
                          {"ip_limit", item.ipLimit},
                          {"price_fen", item.priceFen},
                          {"purchasable", !reason}};
  if (reason) entry["reason"] = *reason;
  return entry;
}

nlohmann::json orderDocument(std::int64_t orderId, const CatalogueItem& item, std::int64_t bonusUsed, Instant now) {
  return {{"id", std::to_string(orderId)},
          {"item_id", item.id},
          {"price_fen", item.priceFen},
          {"bonus_used_fen", bonusUsed},
          {"cash_paid_fen", item.priceFen - bonusUsed},
          {"created_at", timestampText(now)}};
}

}  // namespace

nlohmann::json listCatalogue(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::required);
  const std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), caller.user.id);
  nlohmann::json plans = nlohmann::json::array();
  nlohmann::json packs = nlohmann::json::array();
  for (const CatalogueItem& item : catalogueItems()) {
    (item.kind == ItemKind::timePlan ? plans : packs)
        .push_back(catalogueEntry(item, whyNotPurchasable(item, entitlement, call.now)));
  }
  return {{"plans", std::move(plans)}, {"packs", std::move(packs)}};
}

nlohmann::json purchase(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::required);
  const std::int64_t userId = caller.user.id;
  return runOnce(call, userId, [&call, userId] {
    const CatalogueItem* item = findCatalogueItem(call.pathParameter);
    if (item == nullptr) throw ApiError(404, "plan_not_found", "套餐不存在或已下架");
    const std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), userId);
    if (const auto reason = whyNotPurchasable(*item, entitlement, call.now))
      throw ApiError(409, "not_purchasable", *reason);
    WalletRow wallet = walletOf(call.database(), userId);
    const std::int64_t bonus = usableBonus(wallet, call.now);
    if (wallet.cashFen + bonus < item->priceFen) throw ApiError(402, "insufficient_balance", "余额不足，请先充值");
    const std::int64_t bonusUsed = std::min(bonus, item->priceFen);
    wallet.bonusFen = bonus - bonusUsed;
    wallet.cashFen -= item->priceFen - bonusUsed;
    putWallet(call.database(), userId, wallet);
    const EntitlementRow granted = withItemGranted(entitlement, *item, call.now);
    putEntitlement(call.database(), userId, granted);
    Statement(call.database(),
              "INSERT INTO orders (user_id, item_id, price_fen, bonus_fen, cash_fen, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              userId, item->id, item->priceFen, bonusUsed, item->priceFen - bonusUsed, call.now)
        .run();
    return nlohmann::json{{"order", orderDocument(call.database().lastInsertId(), *item, bonusUsed, call.now)},
                          {"entitlement", entitlementDocument(granted, false, call.now)},
                          {"wallet", walletDocument(wallet, call.now)}};
  });
}

}  // namespace orbiq::control_plane

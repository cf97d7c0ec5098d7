#include "tools/control_plane/entitlement_rows.h"

namespace orbiq::control_plane {

std::optional<EntitlementRow> entitlementOf(SqliteDatabase& database, std::int64_t userId) {
  Statement query(database,
                  "SELECT plan_id, plan_name, plan_kind, is_trial, expires_at, traffic_total, traffic_used, ip_limit "
                  "FROM entitlements WHERE user_id = ?1",
                  userId);
  if (!query.step()) return std::nullopt;
  return EntitlementRow{query.text(0),         query.text(1),    query.text(2),    query.integer(3) != 0,
                        query.optionalTime(4), query.integer(5), query.integer(6), static_cast<int>(query.integer(7))};
}

void putEntitlement(SqliteDatabase& database, std::int64_t userId, const EntitlementRow& entitlement) {
  Statement(database,
            "INSERT OR REPLACE INTO entitlements (user_id, plan_id, plan_name, plan_kind, is_trial, expires_at, "
            "traffic_total, traffic_used, ip_limit) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            userId, entitlement.planId, entitlement.planName, entitlement.planKind, entitlement.isTrial,
            entitlement.expiresAt, entitlement.trafficTotal, entitlement.trafficUsed, entitlement.ipLimit)
      .run();
}

}  // namespace orbiq::control_plane

#pragma once

#include "tools/control_plane/service_time.h"
#include "tools/control_plane/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::control_plane {

// What the user may use now: a paid plan, or today's free time (a trial).
// A traffic total of 0 means no limit.
struct EntitlementRow {
  std::string planId;
  std::string planName;
  std::string planKind;  // "plan" or "trial"
  bool isTrial = false;
  std::optional<Instant> expiresAt;
  std::int64_t trafficTotal = 0;
  std::int64_t trafficUsed = 0;
  int ipLimit = 0;
};

std::optional<EntitlementRow> entitlementOf(SqliteDatabase& database, std::int64_t userId);
void putEntitlement(SqliteDatabase& database, std::int64_t userId, const EntitlementRow& entitlement);

}  // namespace orbiq::control_plane

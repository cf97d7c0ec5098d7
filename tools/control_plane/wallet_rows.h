#pragma once

#include "tools/control_plane/service_time.h"
#include "tools/control_plane/sqlite_database.h"

#include <cstdint>
#include <optional>

namespace orbiq::control_plane {

// Amounts in fen. The bonus is withdrawn once its expiry has passed.
struct WalletRow {
  std::int64_t cashFen = 0;
  std::int64_t bonusFen = 0;
  std::optional<Instant> bonusExpiresAt;
  std::int64_t commissionFen = 0;
};

// An empty wallet when the user has none yet.
WalletRow walletOf(SqliteDatabase& database, std::int64_t userId);
void putWallet(SqliteDatabase& database, std::int64_t userId, const WalletRow& wallet);

// The bonus that can still be spent.
std::int64_t usableBonus(const WalletRow& wallet, Instant now);

}  // namespace orbiq::control_plane

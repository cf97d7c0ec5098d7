#include "tools/control_plane/wallet_rows.h"

namespace orbiq::control_plane {

WalletRow walletOf(SqliteDatabase& database, std::int64_t userId) {
  Statement query(
      database, "SELECT cash_fen, bonus_fen, bonus_expires_at, commission_fen FROM wallets WHERE user_id = ?1", userId);
  if (!query.step()) return {};
  return WalletRow{query.integer(0), query.integer(1), query.optionalTime(2), query.integer(3)};
}

void putWallet(SqliteDatabase& database, std::int64_t userId, const WalletRow& wallet) {
  Statement(database,
            "INSERT OR REPLACE INTO wallets (user_id, cash_fen, bonus_fen, bonus_expires_at, commission_fen) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            userId, wallet.cashFen, wallet.bonusFen, wallet.bonusExpiresAt, wallet.commissionFen)
      .run();
}

std::int64_t usableBonus(const WalletRow& wallet, Instant now) {
  if (wallet.bonusExpiresAt && *wallet.bonusExpiresAt <= now) return 0;
  return wallet.bonusFen;
}

}  // namespace orbiq::control_plane

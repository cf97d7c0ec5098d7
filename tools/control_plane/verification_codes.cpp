#include "tools/control_plane/verification_codes.h"

#include "common/random.h"

#include <cstdio>

namespace orbiq::control_plane {

std::optional<VerificationCode> verificationCodeOf(SqliteDatabase& database, std::int64_t userId) {
  Statement query(database,
                  "SELECT code, expires_at, failed_attempts, resent_at FROM verification_codes WHERE user_id = ?1",
                  userId);
  if (!query.step()) return std::nullopt;
  return VerificationCode{query.text(0), query.time(1), static_cast<int>(query.integer(2)), query.optionalTime(3)};
}

std::string issueVerificationCode(SqliteDatabase& database, std::int64_t userId, Instant now,
                                  std::optional<Instant> resentAt) {
  std::string code = randomSixDigitCode();
  Statement(database,
            "INSERT OR REPLACE INTO verification_codes (user_id, code, expires_at, failed_attempts, resent_at) "
            "VALUES (?1, ?2, ?3, 0, ?4)",
            userId, code, now + verificationCodeLifetime, resentAt)
      .run();
  return code;
}

void countFailedAttempt(SqliteDatabase& database, std::int64_t userId) {
  Statement(database, "UPDATE verification_codes SET failed_attempts = failed_attempts + 1 WHERE user_id = ?1", userId)
      .run();
}

void dropVerificationCode(SqliteDatabase& database, std::int64_t userId) {
  Statement(database, "DELETE FROM verification_codes WHERE user_id = ?1", userId).run();
}

std::string randomSixDigitCode() {
  const std::string bytes = secureRandomBytes(4);
  std::uint32_t value = 0;
  for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
  char text[8];
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value % 1'000'000));
  return text;
}

}  // namespace orbiq::control_plane

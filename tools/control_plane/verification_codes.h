#pragma once

#include "tools/control_plane/service_time.h"
#include "tools/control_plane/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::control_plane {

// The code that proves a user reads the registered mailbox; one per user at a time.
struct VerificationCode {
  std::string code;  // six digits
  Instant expiresAt;
  int failedAttempts = 0;
  std::optional<Instant> resentAt;  // when a resend last replaced it
};

inline constexpr int mostFailedAttempts = 5;
inline constexpr std::chrono::minutes verificationCodeLifetime{30};

std::optional<VerificationCode> verificationCodeOf(SqliteDatabase& database, std::int64_t userId);

// Replaces the user's code with a fresh one; resentAt marks a resend. The new code.
std::string issueVerificationCode(SqliteDatabase& database, std::int64_t userId, Instant now,
                                  std::optional<Instant> resentAt);

void countFailedAttempt(SqliteDatabase& database, std::int64_t userId);
void dropVerificationCode(SqliteDatabase& database, std::int64_t userId);

// Six random decimal digits.
std::string randomSixDigitCode();

}  // namespace orbiq::control_plane

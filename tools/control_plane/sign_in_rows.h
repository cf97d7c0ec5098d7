#pragma once

#include "tools/control_plane/service_time.h"
#include "tools/control_plane/session_book.h"
#include "tools/control_plane/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::control_plane {

// One signed-in device of a user: its refresh token and the access tokens issued to it.
struct SignInRow {
  std::string id;
  std::int64_t userId = 0;
  std::string clientName;
  std::string system;
  Instant createdAt;
  Instant lastSeenAt;
};

// Who holds an access token, and whether it has run out.
struct AccessHolder {
  std::string signInId;
  std::int64_t userId = 0;
  bool expired = false;
};

// A new sign-in without tokens yet; its id.
std::string addSignIn(SqliteDatabase& database, std::int64_t userId, const std::string& clientName,
                      const std::string& system, Instant now);

// A new refresh token that replaces the sign-in's previous one, and a new
// access token; earlier access tokens stay valid until they expire.
IssuedTokens issueTokens(SqliteDatabase& database, const std::string& signInId, Instant now,
                         std::chrono::seconds accessLifetime);

std::optional<SignInRow> signInByRefreshToken(SqliteDatabase& database, const std::string& refreshToken);
std::optional<AccessHolder> accessHolder(SqliteDatabase& database, const std::string& accessToken, Instant now);

void touchSignIn(SqliteDatabase& database, const std::string& signInId, Instant now);

// Oldest first.
std::vector<SignInRow> signInsOf(SqliteDatabase& database, std::int64_t userId);

// Ends the sign-in with its tokens; false when the user has none with that id.
bool removeSignIn(SqliteDatabase& database, std::int64_t userId, const std::string& signInId);
void removeSignInsExcept(SqliteDatabase& database, std::int64_t userId, const std::string& keptSignInId);

}  // namespace orbiq::control_plane

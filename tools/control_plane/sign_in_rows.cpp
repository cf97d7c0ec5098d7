/*
 * Stores sign-ins and their tokens in the sign_ins and access_tokens tables. addSignIn creates the
 * row, issueTokens then fills in its refresh digest and adds an access token, and the token
 * lookups hash what they are given and search for that digest. The plain tokens leave only in the
 * IssuedTokens handed back. Access tokens reach their user through the sign-in row, so deleting
 * that row also cuts them off.
 */
#include "tools/control_plane/sign_in_rows.h"

#include "tools/control_plane/random_text.h"

#include "common/random.h"
#include "common/sha256.h"

namespace orbiq::control_plane {

namespace {

constexpr std::size_t tokenBytes = 32;  // 43 characters of base64url

// Only digests are stored, so a copy of the database does not sign anyone in.
std::string tokenDigest(const std::string& token) { return sha256Hex(token); }

// Reads columns by position, so it must follow the order in signInColumns.
SignInRow signInFrom(const Statement& row) {
  return SignInRow{row.text(0), row.integer(1), row.text(2), row.text(3), row.time(4), row.time(5)};
}

constexpr const char* signInColumns =
    "SELECT id, user_id, client_name, system, created_at, last_seen_at FROM sign_ins ";

}  // namespace

std::string addSignIn(SqliteDatabase& database, std::int64_t userId, const std::string& clientName,
                      const std::string& system, Instant now) {
  std::string id = secureRandomHex(8);
  Statement(database,
            "INSERT INTO sign_ins (id, user_id, client_name, system, created_at, last_seen_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
            id, userId, clientName, system, now)
      .run();
  return id;
}

// Makes two writes that belong together, so callers wrap it in a Transaction, as signInGrant and
// refreshSignIn do.
IssuedTokens issueTokens(SqliteDatabase& database, const std::string& signInId, Instant now,
                         std::chrono::seconds accessLifetime) {
  IssuedTokens issued{randomUrlSafeToken(tokenBytes), randomUrlSafeToken(tokenBytes), now + accessLifetime};
  Statement(database, "UPDATE sign_ins SET refresh_token_hash = ?2 WHERE id = ?1", signInId,
            tokenDigest(issued.refreshToken))
      .run();
  Statement(database, "INSERT INTO access_tokens (token_hash, sign_in_id, expires_at) VALUES (?1, ?2, ?3)",
            tokenDigest(issued.accessToken), signInId, now + accessLifetime)
      .run();
  return issued;
}

std::optional<SignInRow> signInByRefreshToken(SqliteDatabase& database, const std::string& refreshToken) {
  Statement query(database, std::string(signInColumns) + "WHERE refresh_token_hash = ?1", tokenDigest(refreshToken));
  if (!query.step()) return std::nullopt;
  return signInFrom(query);
}

std::optional<AccessHolder> accessHolder(SqliteDatabase& database, const std::string& accessToken, Instant now) {
  Statement query(database,
                  "SELECT sign_ins.id, sign_ins.user_id, access_tokens.expires_at FROM access_tokens "
                  "JOIN sign_ins ON sign_ins.id = access_tokens.sign_in_id WHERE token_hash = ?1",
                  tokenDigest(accessToken));
  if (!query.step()) return std::nullopt;
  // A token is expired from its expiry second on: one due at 10:00:00 is expired at 10:00:00.
  return AccessHolder{query.text(0), query.integer(1), query.time(2) <= now};
}

void touchSignIn(SqliteDatabase& database, const std::string& signInId, Instant now) {
  Statement(database, "UPDATE sign_ins SET last_seen_at = ?2 WHERE id = ?1", signInId, now).run();
}

std::vector<SignInRow> signInsOf(SqliteDatabase& database, std::int64_t userId) {
  // rowid settles the order of sign-ins created within the same second.
  Statement query(database, std::string(signInColumns) + "WHERE user_id = ?1 ORDER BY created_at, rowid", userId);
  std::vector<SignInRow> rows;
  while (query.step()) rows.push_back(signInFrom(query));
  return rows;
}

bool removeSignIn(SqliteDatabase& database, std::int64_t userId, const std::string& signInId) {
  // The user id in the condition keeps one user from ending another's sign-in by its id.
  Statement(database, "DELETE FROM sign_ins WHERE id = ?1 AND user_id = ?2", signInId, userId).run();
  // changes() reports on the latest write, so it is read before any other statement runs.
  return database.changes() > 0;
}

void removeSignInsExcept(SqliteDatabase& database, std::int64_t userId, const std::string& keptSignInId) {
  // With an id the user does not have, all of the user's sign-ins go.
  Statement(database, "DELETE FROM sign_ins WHERE user_id = ?1 AND id <> ?2", userId, keptSignInId).run();
}

}  // namespace orbiq::control_plane

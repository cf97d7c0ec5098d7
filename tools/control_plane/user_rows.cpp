#include "tools/control_plane/user_rows.h"

#include "common/random.h"

namespace orbiq::control_plane {

namespace {

constexpr const char* userColumns =
    "SELECT id, email, password_hash, email_verified, suspended, terms_version, invite_code, created_at FROM users ";

template <typename Key>
std::optional<UserRow> findUser(SqliteDatabase& database, const char* condition, const Key& key) {
  Statement query(database, std::string(userColumns) + condition, key);
  if (!query.step()) return std::nullopt;
  return UserRow{query.integer(0),      query.text(1), query.text(2), query.integer(3) != 0,
                 query.integer(4) != 0, query.text(5), query.text(6), query.time(7)};
}

// Eight hexadecimal digits are easy to read out; a clash only costs another draw.
std::string freshInviteCode(SqliteDatabase& database) {
  for (;;) {
    std::string code = secureRandomHex(4);
    if (!userIdByInviteCode(database, code)) return code;
  }
}

}  // namespace

std::optional<UserRow> userByEmail(SqliteDatabase& database, const std::string& email) {
  return findUser(database, "WHERE email = ?1", email);
}

std::optional<UserRow> userById(SqliteDatabase& database, std::int64_t id) {
  return findUser(database, "WHERE id = ?1", id);
}

std::optional<std::int64_t> userIdByInviteCode(SqliteDatabase& database, const std::string& inviteCode) {
  Statement query(database, "SELECT id FROM users WHERE invite_code = ?1", inviteCode);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

std::int64_t addUser(SqliteDatabase& database, const NewUser& user, Instant now) {
  Statement(database,
            "INSERT INTO users (email, password_hash, email_verified, terms_version, invite_code, invited_by, "
            "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            user.email, user.passwordHash, user.emailVerified, user.termsVersion, freshInviteCode(database),
            user.invitedBy, now)
      .run();
  return database.lastInsertId();
}

void markEmailVerified(SqliteDatabase& database, std::int64_t id) {
  Statement(database, "UPDATE users SET email_verified = 1 WHERE id = ?1", id).run();
}

void setSuspended(SqliteDatabase& database, std::int64_t id, bool suspended) {
  Statement(database, "UPDATE users SET suspended = ?2 WHERE id = ?1", id, suspended).run();
}

void setPasswordHash(SqliteDatabase& database, std::int64_t id, const std::string& passwordHash) {
  Statement(database, "UPDATE users SET password_hash = ?2 WHERE id = ?1", id, passwordHash).run();
}

void setAcceptedTerms(SqliteDatabase& database, std::int64_t id, const std::string& termsVersion) {
  Statement(database, "UPDATE users SET terms_version = ?2 WHERE id = ?1", id, termsVersion).run();
}

}  // namespace orbiq::control_plane

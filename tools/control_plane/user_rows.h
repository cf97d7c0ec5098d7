#pragma once

#include "tools/control_plane/service_time.h"
#include "tools/control_plane/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::control_plane {

struct UserRow {
  std::int64_t id = 0;
  std::string email;  // normalised: trimmed, lower case
  std::string passwordHash;
  bool emailVerified = false;
  bool suspended = false;
  std::string termsVersion;  // the version the user last accepted
  std::string inviteCode;    // the user's own code for inviting others
  Instant createdAt;
};

struct NewUser {
  std::string email;
  std::string passwordHash;
  bool emailVerified = false;
  std::string termsVersion;
  std::optional<std::int64_t> invitedBy;
};

std::optional<UserRow> userByEmail(SqliteDatabase& database, const std::string& email);
std::optional<UserRow> userById(SqliteDatabase& database, std::int64_t id);
std::optional<std::int64_t> userIdByInviteCode(SqliteDatabase& database, const std::string& inviteCode);

// Adds the user with a fresh invitation code; the new id.
std::int64_t addUser(SqliteDatabase& database, const NewUser& user, Instant now);

void markEmailVerified(SqliteDatabase& database, std::int64_t id);
void setSuspended(SqliteDatabase& database, std::int64_t id, bool suspended);
void setPasswordHash(SqliteDatabase& database, std::int64_t id, const std::string& passwordHash);
void setAcceptedTerms(SqliteDatabase& database, std::int64_t id, const std::string& termsVersion);

}  // namespace orbiq::control_plane

#pragma once

#include "tools/control_plane/sqlite_database.h"

namespace orbiq::control_plane {

// Creates the account tables that do not exist yet. Times are Unix seconds;
// tokens are kept as SHA-256 digests, passwords as scrypt hashes.
void createAccountTables(SqliteDatabase& database);

// Deletes every row of every account table.
void emptyAccountTables(SqliteDatabase& database);

}  // namespace orbiq::control_plane

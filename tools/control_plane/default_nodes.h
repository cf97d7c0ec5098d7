#pragma once

#include "tools/control_plane/proxy_nodes.h"
#include "tools/control_plane/sqlite_database.h"

namespace orbiq::control_plane {

// The catalogue a fresh server hands out: four nodes on documentation
// addresses in two groups, one of them free. Each node's key is made once and
// kept in the database, so a client's configuration survives restarts and resets.
NodeCatalogue defaultNodeCatalogue(SqliteDatabase& database);

}  // namespace orbiq::control_plane

#pragma once

#include "tools/control_plane/client_config_settings.h"
#include "tools/control_plane/proxy_nodes.h"
#include "tools/control_plane/rule_sets.h"
#include "tools/control_plane/sqlite_database.h"

#include <cstdint>
#include <vector>

namespace orbiq::control_plane {

// What /client/config hands out besides the user's own entitlement: the node
// catalogue, the rule sets and the overridable members. Kept in memory (the
// node keys excepted), so a restart returns to the defaults; changed through /__dev/.
struct ClientConfigState {
  explicit ClientConfigState(SqliteDatabase& database);

  // Back to the defaults, counted as a change.
  void reset(SqliteDatabase& database);
  void noteChange() { ++revision; }

  NodeCatalogue catalogue;
  std::vector<RuleSet> ruleSets;
  ClientConfigSettings settings;
  // Goes into every version, so that any change through /__dev/ (even to an
  // equal value) gives clients a new version and tag.
  std::uint64_t revision = 0;
};

}  // namespace orbiq::control_plane

#include "tools/control_plane/client_config_state.h"

#include "tools/control_plane/default_nodes.h"

namespace orbiq::control_plane {

ClientConfigState::ClientConfigState(SqliteDatabase& database)
    : catalogue(defaultNodeCatalogue(database)), ruleSets(defaultRuleSets()) {}

void ClientConfigState::reset(SqliteDatabase& database) {
  catalogue = defaultNodeCatalogue(database);
  ruleSets = defaultRuleSets();
  settings = ClientConfigSettings{};
  noteChange();
}

}  // namespace orbiq::control_plane

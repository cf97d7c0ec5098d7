#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

namespace orbiq::control_plane {

// The test surface of the client configuration; every change gives the next
// /client/config a new version and tag.
//   GET  /__dev/nodes          the node catalogue, "free" included
//   POST /__dev/nodes          {"nodes", "groups"?} replaces it; answers it
//   POST /__dev/rule_sets      {"tag", "content_base64", "published_sha256"?} replaces a rule set
//   GET  /__dev/client_config  {"refresh_sec", "dns", "hosts"}
//   POST /__dev/client_config  overrides any of them; answers all
nlohmann::json currentNodeCatalogue(AccountCall& call);
nlohmann::json changeNodeCatalogue(AccountCall& call);
nlohmann::json changeRuleSet(AccountCall& call);
nlohmann::json currentClientConfigSettings(AccountCall& call);
nlohmann::json changeClientConfigSettings(AccountCall& call);

}  // namespace orbiq::control_plane

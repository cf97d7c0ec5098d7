#include "tools/control_plane/dev_client_config_endpoints.h"

namespace orbiq::control_plane {

namespace {

nlohmann::json parsedBody(const AccountCall& call) { return nlohmann::json::parse(call.request.body, nullptr, false); }

}  // namespace

nlohmann::json currentNodeCatalogue(AccountCall& call) { return toJson(call.accounts.clientConfig.catalogue); }

nlohmann::json changeNodeCatalogue(AccountCall& call) {
  ClientConfigState& state = call.accounts.clientConfig;
  state.catalogue = parseNodeCatalogue(parsedBody(call));
  state.noteChange();
  return toJson(state.catalogue);
}

nlohmann::json changeRuleSet(AccountCall& call) {
  ClientConfigState& state = call.accounts.clientConfig;
  nlohmann::json answer = replaceRuleSet(state.ruleSets, parsedBody(call));
  state.noteChange();
  return answer;
}

nlohmann::json currentClientConfigSettings(AccountCall& call) { return toJson(call.accounts.clientConfig.settings); }

nlohmann::json changeClientConfigSettings(AccountCall& call) {
  ClientConfigState& state = call.accounts.clientConfig;
  applyClientConfigUpdate(state.settings, parsedBody(call));
  state.noteChange();
  return toJson(state.settings);
}

}  // namespace orbiq::control_plane

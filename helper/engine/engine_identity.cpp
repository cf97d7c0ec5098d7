#include "helper/engine/engine_identity.h"

namespace nexgate {

EngineIdentityChoice chooseEngineIdentity(const AccountFacts& facts) {
  if (facts.engineUser) {
    // A user with root's id would run the engine with every right again.
    if (facts.engineUser->uid == 0) {
      return {std::nullopt, CodedError(error_code::engineFailed,
                                       "engine user " + std::string(engineUserName) + " has user id 0")};
    }
    return {EngineIdentity{facts.engineUser->uid, facts.engineUser->gid, true}, std::nullopt};
  }
  // Admitting a group that other programs run with would let them past the kill switch.
  if (facts.groupOwningEngineGid && *facts.groupOwningEngineGid != engineUserName) {
    return {std::nullopt,
            CodedError(error_code::engineFailed, "engine group " + std::to_string(engineGroupId) +
                                                     " belongs to the group " + *facts.groupOwningEngineGid)};
  }
  return {EngineIdentity{0, engineGroupId, false}, std::nullopt};
}

EngineIdentityChoice engineIdentity() {
  const std::optional<AccountFacts> facts = lookUpEngineAccounts(engineUserName, engineGroupId);
  if (!facts) return {EngineIdentity{0, 0, false}, std::nullopt};
  return chooseEngineIdentity(*facts);
}

}  // namespace nexgate

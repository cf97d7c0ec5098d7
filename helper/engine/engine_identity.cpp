#include "helper/engine/engine_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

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
  AccountFacts facts;
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* foundUser = nullptr;
  const std::string name(engineUserName);
  if (::getpwnam_r(name.c_str(), &user, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser != nullptr) {
    facts.engineUser = AccountFacts::User{user.pw_uid, user.pw_gid};
  }
  group entry{};
  group* foundGroup = nullptr;
  if (::getgrgid_r(engineGroupId, &entry, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup != nullptr) {
    facts.groupOwningEngineGid = std::string(entry.gr_name);
  }
  return chooseEngineIdentity(facts);
}

}  // namespace nexgate

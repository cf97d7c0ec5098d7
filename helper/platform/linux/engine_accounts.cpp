#include "helper/platform/engine_accounts.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace nexgate {

std::optional<AccountFacts> lookUpEngineAccounts(std::string_view userName, std::uint32_t groupId) {
  AccountFacts facts;
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* foundUser = nullptr;
  const std::string name(userName);
  if (::getpwnam_r(name.c_str(), &user, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser != nullptr) {
    facts.engineUser = AccountFacts::User{user.pw_uid, user.pw_gid};
  }
  group entry{};
  group* foundGroup = nullptr;
  if (::getgrgid_r(groupId, &entry, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup != nullptr) {
    facts.groupOwningEngineGid = std::string(entry.gr_name);
  }
  return facts;
}

}  // namespace nexgate

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nexgate {

// What the accounts database says about the engine's user and group.
struct AccountFacts {
  struct User {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
  };
  std::optional<User> engineUser;                   // the dedicated user, when it exists
  std::optional<std::string> groupOwningEngineGid;  // the name of the group with the engine's group id
};

// Nullopt where the engine runs under the helper's own account and is
// admitted by its program file instead (Windows).
std::optional<AccountFacts> lookUpEngineAccounts(std::string_view userName, std::uint32_t groupId);

}  // namespace nexgate

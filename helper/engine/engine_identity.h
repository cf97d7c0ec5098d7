#pragma once

#include "helper/protocol/coded_error.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace nexgate {

// The system user the engine runs as, created when the helper is installed.
inline constexpr std::string_view engineUserName = "orbiq-engine";

// The group the engine runs with when that user does not exist. The kill switch
// then admits sockets by this group ("meta skgid"), so it must belong to the
// engine alone.
inline constexpr gid_t engineGroupId = 20913;

// Who the engine process is, and so whose sockets the kill switch admits.
struct EngineIdentity {
  uid_t uid = 0;
  gid_t gid = engineGroupId;
  // True: the dedicated user with only the network capabilities, admitted by
  // user id. False: root with the engine group, admitted by group id.
  bool dedicatedUser = false;

  friend bool operator==(const EngineIdentity&, const EngineIdentity&) = default;
};

// What the accounts database says, looked up by the caller.
struct AccountFacts {
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
  };
  std::optional<User> engineUser;                   // the dedicated user, when it exists
  std::optional<std::string> groupOwningEngineGid;  // the name of a group with id engineGroupId
};

struct EngineIdentityChoice {
  std::optional<EngineIdentity> identity;  // set unless refused
  std::optional<CodedError> refusal;       // "engine_failed" with the reason
};

// The dedicated user when it exists; otherwise root with the engine group,
// unless that group id already belongs to some other group.
EngineIdentityChoice chooseEngineIdentity(const AccountFacts& facts);

// The same with the system's accounts database.
EngineIdentityChoice engineIdentity();

}  // namespace nexgate

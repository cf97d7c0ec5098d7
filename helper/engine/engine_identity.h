#pragma once

#include "helper/platform/engine_accounts.h"
#include "helper/protocol/coded_error.h"

#include <cstdint>

#include <optional>
#include <string>
#include <string_view>

namespace nexgate {

// The system user the engine runs as, created when the helper is installed.
inline constexpr std::string_view engineUserName = "orbiq-engine";

// The group the engine runs with when that user does not exist. The kill switch
// then admits sockets by this group ("meta skgid"), so it must belong to the
// engine alone.
inline constexpr std::uint32_t engineGroupId = 20913;

// Who the engine process is, and so whose sockets the kill switch admits.
struct EngineIdentity {
  std::uint32_t uid = 0;
  std::uint32_t gid = engineGroupId;
  // True: the dedicated user with only the network capabilities, admitted by
  // user id. False: root with the engine group, admitted by group id.
  bool dedicatedUser = false;

  friend bool operator==(const EngineIdentity&, const EngineIdentity&) = default;
};

struct EngineIdentityChoice {
  std::optional<EngineIdentity> identity;  // set unless refused
  std::optional<CodedError> refusal;       // "engine_failed" with the reason
};

// The dedicated user when it exists; otherwise root with the engine group,
// unless that group id already belongs to some other group.
EngineIdentityChoice chooseEngineIdentity(const AccountFacts& facts);

// The same with the system's accounts database. Where the system has no such
// accounts (Windows) the engine runs as the helper does: uid and gid 0, not
// its own user; the kill switch admits it by its program file.
EngineIdentityChoice engineIdentity();

}  // namespace nexgate

#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

namespace orbiq::control_plane {

// GET /public/config: what the service offers before anyone signs in.
nlohmann::json publicConfiguration(AccountCall& call);

// GET /me: the account document (user, entitlement, wallet, free time,
// devices, invitation, capabilities, notices).
nlohmann::json accountOverview(AccountCall& call);

}  // namespace orbiq::control_plane

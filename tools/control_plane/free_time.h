#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace orbiq::control_plane {

// Daily free time: once a service day, a user without a paid plan in force
// may claim a trial of the configured minutes inside the daily window.

// The "free" document of the public configuration: whether claiming is open now, for anyone.
nlohmann::json publicFreeTime(const AccountSettings& settings, Instant now);

// The "free" document of the account: whether this user can claim now, and if not, why and when next.
nlohmann::json freeTimeOf(AccountCall& call, std::int64_t userId);

// POST /free/claim (with an Idempotency-Key): {"entitlement", "free"}; a refusal
// is 409 with the reason as its code.
nlohmann::json claimFreeTime(AccountCall& call);

}  // namespace orbiq::control_plane

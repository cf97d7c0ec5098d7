#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

namespace orbiq::control_plane {

// Runs the operation once per user and Idempotency-Key: its answer is stored in
// the same transaction as its effects, and a repeat of the key (also after a
// restart) answers the stored data without running it again. Refusals are not
// stored, so a repeat after one runs afresh. Throws ApiError 400
// "invalid_argument" without a usable key, 422 "idempotency_key_reused" when
// the key served another path.
nlohmann::json runOnce(AccountCall& call, std::int64_t userId, const std::function<nlohmann::json()>& operation);

}  // namespace orbiq::control_plane

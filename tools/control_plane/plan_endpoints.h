#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

namespace orbiq::control_plane {

nlohmann::json listCatalogue(AccountCall& call);  // GET  /plans: {"plans", "packs"}

// POST /plans/{id}/purchase (with an Idempotency-Key): pays from the wallet,
// bonus before cash, and grants the item; {"order", "entitlement", "wallet"}.
nlohmann::json purchase(AccountCall& call);

}  // namespace orbiq::control_plane

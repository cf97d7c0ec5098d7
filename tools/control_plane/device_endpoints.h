#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

namespace orbiq::control_plane {

// Signed-in devices and the password; each answers the "data" document or throws ApiError.
nlohmann::json listSignIns(AccountCall& call);     // GET    /auth/sessions
nlohmann::json endSignIn(AccountCall& call);       // DELETE /auth/sessions/{id}
nlohmann::json changePassword(AccountCall& call);  // POST   /auth/password/change

}  // namespace orbiq::control_plane

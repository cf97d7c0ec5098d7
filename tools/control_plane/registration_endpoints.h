#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

namespace orbiq::control_plane {

// Registration and mailbox endpoints; each answers the "data" document or throws ApiError.
nlohmann::json registerAccount(AccountCall& call);  // POST /auth/register
nlohmann::json verifyEmail(AccountCall& call);      // POST /auth/verify-email
nlohmann::json resendCode(AccountCall& call);       // POST /auth/resend-code
nlohmann::json forgotPassword(AccountCall& call);   // POST /auth/password/forgot

}  // namespace orbiq::control_plane

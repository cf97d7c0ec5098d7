#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orbiq::control_plane {

// Sign-in endpoints; each answers the "data" document or throws ApiError.
nlohmann::json issueChallenge(AccountCall& call);  // GET  /auth/challenge
nlohmann::json logIn(AccountCall& call);           // POST /auth/login
nlohmann::json refreshSignIn(AccountCall& call);   // POST /auth/refresh
nlohmann::json logOut(AccountCall& call);          // POST /auth/logout
nlohmann::json currentUser(AccountCall& call);     // GET  /auth/me
nlohmann::json acceptTerms(AccountCall& call);     // POST /auth/accept-terms

// Signs the user in on a new sign-in session, named by the client and by the
// request's X-Client-Platform; the token grant with the user record.
nlohmann::json signInGrant(AccountCall& call, const UserRow& user, const std::string& clientName);

}  // namespace orbiq::control_plane

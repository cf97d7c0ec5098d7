#pragma once

#include "tools/control_plane/accounts.h"
#include "tools/control_plane/received_request.h"
#include "tools/control_plane/user_rows.h"

#include <string>

namespace orbiq::control_plane {

// One request to an account endpoint, made while it holds the accounts' mutex.
struct AccountCall {
  const ReceivedRequest& request;
  Accounts& accounts;
  Instant now;                // the server clock, read once for the whole request
  std::string pathParameter;  // the decoded "{}" segment of the route, if it has one
  // For handlers whose answer needs more than {"data": ...}.
  HeaderList answerHeaders;  // sent beside the answer
  bool notModified = false;  // answers 304 without a body; the handler's result is dropped

  SqliteDatabase& database() const { return accounts.database; }
  const AccountSettings& settings() const { return accounts.settings; }
};

// The signed-in user behind the request's bearer token.
struct Caller {
  UserRow user;
  std::string signInId;
};

enum class Verification { required, notRequired };

// Checks the bearer access token and the account, and records the sign-in's
// activity. Throws ApiError: 401 "unauthenticated" (no or unknown token),
// 401 "token_expired", 403 "account_suspended", and 403 "email_unverified"
// when verification is required.
Caller authenticate(AccountCall& call, Verification verification);

}  // namespace orbiq::control_plane

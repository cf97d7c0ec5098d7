#pragma once

#include "tools/control_plane/accounts.h"
#include "tools/control_plane/answer.h"
#include "tools/control_plane/received_request.h"
#include "tools/control_plane/session_book.h"

#include <string>

namespace orbiq::control_plane {

// The real endpoints (what answers when no scenario does):
//   POST /api/v1/auth/refresh  rotates a refresh token: one of /__dev/sessions, else an account's
//   /api/v1/dev/echo           the request as received
//   /api/v1/dev/private        the same, behind a bearer access token of /__dev/sessions
//   the account endpoints      see answerAccountRequest
//   /rules/<tag>.srs           the rule sets, see answerRuleSetFile
// and not_found for every other path.
Answer answerApiRequest(const ReceivedRequest& request, SessionBook& sessions, Accounts& accounts,
                        std::string requestId);

}  // namespace orbiq::control_plane

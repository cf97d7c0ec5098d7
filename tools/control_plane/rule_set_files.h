#pragma once

#include "tools/control_plane/accounts.h"
#include "tools/control_plane/answer.h"
#include "tools/control_plane/received_request.h"

#include <optional>
#include <string>

namespace orbiq::control_plane {

// GET /rules/<tag>.srs: the rule set's bytes as application/octet-stream,
// without a token (the client downloads them like any other link); 404 for
// another tag, 405 for another method. None for paths outside /rules/.
std::optional<Answer> answerRuleSetFile(const ReceivedRequest& request, Accounts& accounts, std::string requestId);

}  // namespace orbiq::control_plane

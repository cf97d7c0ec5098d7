#pragma once

#include "tools/control_plane/accounts.h"
#include "tools/control_plane/answer.h"
#include "tools/control_plane/received_request.h"

#include <optional>
#include <string>

namespace orbiq::control_plane {

// The account side of the test surface:
//   GET  /__dev/mail               {"messages": [{"email", "kind", "code", "sent_at"}]}, oldest first
//   GET  /__dev/settings           the settings
//   POST /__dev/settings           changes some settings; answers all of them
//   POST /__dev/accounts/wallet    {"email", "cash_fen"?, "bonus_fen"?, "bonus_expires_at"?} adds to the wallet
//   POST /__dev/accounts/plan      {"email", "plan_id"} or {"email", "days", "traffic_bytes"?, "name"?}
//                                  grants without payment
//   POST /__dev/accounts/suspend   {"email", "suspended"}
//   POST /__dev/accounts/traffic   {"email", "used_bytes"} sets the traffic used
//   POST /__dev/clock              {"offset_seconds"} shifts the server clock
// and the client configuration's surface (dev_client_config_endpoints.h).
// None for any other path.
std::optional<Answer> answerDevAccountRequest(const ReceivedRequest& request, Accounts& accounts,
                                              std::string requestId);

}  // namespace orbiq::control_plane

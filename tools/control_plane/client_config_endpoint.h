#pragma once

#include "tools/control_plane/account_call.h"

#include <nlohmann/json.hpp>

namespace orbiq::control_plane {

// GET /client/config: the nodes the user's entitlement opens (all for a paid
// plan in use, the free ones for today's free time, none otherwise), the
// groups, rule sets, DNS servers, brand hosts, entitlement, refresh period and
// server time. Sent with ETag (a strong tag of everything but the server time)
// and X-Server-Time; an If-None-Match naming the tag answers 304.
nlohmann::json clientConfiguration(AccountCall& call);

}  // namespace orbiq::control_plane

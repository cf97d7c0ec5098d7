#pragma once

#include "tools/control_plane/service_time.h"
#include "tools/control_plane/sqlite_database.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orbiq::control_plane {

// The server sends no real mail: each message is written to the server's log
// (standard error) and kept for GET /__dev/mail.
// kind is "verify" or "reset".
void sendMail(SqliteDatabase& database, const std::string& email, std::string_view kind, const std::string& code,
              Instant now);

// [{"email", "kind", "code", "sent_at"}, ...], oldest first.
nlohmann::json mailMessages(SqliteDatabase& database);

}  // namespace orbiq::control_plane

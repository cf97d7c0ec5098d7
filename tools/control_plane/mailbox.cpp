#include "tools/control_plane/mailbox.h"

#include <iostream>

namespace orbiq::control_plane {

void sendMail(SqliteDatabase& database, const std::string& email, std::string_view kind, const std::string& code,
              Instant now) {
  Statement(database, "INSERT INTO mail (email, kind, code, sent_at) VALUES (?1, ?2, ?3, ?4)", email, kind, code, now)
      .run();
  std::cerr << (kind == "reset" ? "password reset code for " : "verification code for ") << email << ": " << code
            << std::endl;
}

nlohmann::json mailMessages(SqliteDatabase& database) {
  Statement query(database, "SELECT email, kind, code, sent_at FROM mail ORDER BY id");
  nlohmann::json messages = nlohmann::json::array();
  while (query.step()) {
    messages.push_back({{"email", query.text(0)},
                        {"kind", query.text(1)},
                        {"code", query.text(2)},
                        {"sent_at", timestampText(query.time(3))}});
  }
  return messages;
}

}  // namespace orbiq::control_plane

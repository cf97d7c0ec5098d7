#pragma once

#include "tools/control_plane/account_settings.h"
#include "tools/control_plane/challenge_book.h"
#include "tools/control_plane/client_config_state.h"
#include "tools/control_plane/service_time.h"
#include "tools/control_plane/sqlite_database.h"

#include <filesystem>
#include <mutex>

namespace orbiq::control_plane {

// The account system: users, sign-ins, wallets, entitlements, orders and
// idempotency records in the state folder's database, beside what lives in
// memory only (settings, clock offset, open challenges), and what the client
// configuration hands out. One request works on it at a time, holding the mutex.
struct Accounts {
  static constexpr const char* databaseFileName = "accounts.sqlite";

  explicit Accounts(const std::filesystem::path& stateFolder);

  // Empties every account table and returns settings, clock, challenges and
  // the client configuration's sources to their start.
  void reset();

  std::mutex mutex;
  SqliteDatabase database;
  AccountSettings settings;
  ServerClock clock;
  ChallengeBook challenges;
  ClientConfigState clientConfig{database};
};

}  // namespace orbiq::control_plane

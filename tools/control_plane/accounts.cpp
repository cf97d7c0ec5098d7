#include "tools/control_plane/accounts.h"

#include "tools/control_plane/account_schema.h"

namespace orbiq::control_plane {

Accounts::Accounts(const std::filesystem::path& stateFolder) : database(stateFolder / databaseFileName) {
  createAccountTables(database);
}

void Accounts::reset() {
  std::lock_guard lock(mutex);
  emptyAccountTables(database);
  settings = AccountSettings{};
  clock.setOffset(std::chrono::seconds(0));
  challenges.clear();
  clientConfig.reset(database);
}

}  // namespace orbiq::control_plane

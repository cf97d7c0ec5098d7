#pragma once

#include "client/account/account_collaborators.h"
#include "client/account/plan_catalogue.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <string>

namespace orbiq::account {

class AccountRecord;
class ControlPlaneApi;

// The catalogue and the purchase of plans and packs from the wallet.
class PlanPurchase {
 public:
  PlanPurchase(ControlPlaneApi& api, AccountRecord& record) : api_(api), record_(record) {}

  void setConfiguration(ConfigurationAccess* configuration) { configuration_ = configuration; }

  QCoro::Task<Catalogue> catalogue();
  // Buys once per key, refreshes the account, then starts a forced refresh of
  // the client configuration; answers the purchase's "data". A refresh failure
  // after an accepted purchase is raised: the wallet then updates later.
  QCoro::Task<nlohmann::json> purchase(std::string itemId, std::string idempotencyKey);

 private:
  ControlPlaneApi& api_;
  AccountRecord& record_;
  ConfigurationAccess* configuration_ = nullptr;
};

}  // namespace orbiq::account

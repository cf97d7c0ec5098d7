#pragma once

#include "client/account/account_collaborators.h"
#include "client/account/plan_catalogue.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <map>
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
  // The same with the key chosen here: a fresh one, unless the last attempt
  // for this item got no answer (the server may have done it), whose key is
  // sent again so the server answers that purchase instead of making another.
  QCoro::Task<nlohmann::json> purchase(std::string itemId);

 private:
  QCoro::Task<void> refreshAfterPurchase();

  ControlPlaneApi& api_;
  AccountRecord& record_;
  ConfigurationAccess* configuration_ = nullptr;
  std::map<std::string, std::string> unansweredKeys_;  // by item id
};

}  // namespace orbiq::account

#include "client/account/plan_purchase.h"

#include "client/account/account_record.h"
#include "client/account/control_plane_api.h"
#include "client/runtime/detached.h"

namespace orbiq::account {

QCoro::Task<Catalogue> PlanPurchase::catalogue() { co_return co_await api_.catalogue(); }

QCoro::Task<nlohmann::json> PlanPurchase::purchase(std::string itemId, std::string idempotencyKey) {
  nlohmann::json result = co_await api_.purchase(std::move(itemId), std::move(idempotencyKey));
  co_await record_.refreshAccount();
  if (configuration_ != nullptr) runtime::startDetached(configuration_->refreshConfiguration(true));
  co_return result;
}

}  // namespace orbiq::account

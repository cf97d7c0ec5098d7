#include "client/account/plan_purchase.h"

#include "client/account/account_record.h"
#include "client/account/api_exception.h"
#include "client/account/api_request_rules.h"
#include "client/account/control_plane_api.h"
#include "client/runtime/detached.h"

namespace orbiq::account {

namespace {

// A refusal the server sent settles the attempt; no answer, or a server fault
// that may have come after the work was done, leaves it open.
bool settledByAnswer(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& refused) {
    return refused.status() != 0 && refused.status() < 500;
  } catch (...) {
    return false;
  }
}

}  // namespace

QCoro::Task<Catalogue> PlanPurchase::catalogue() { co_return co_await api_.catalogue(); }

QCoro::Task<nlohmann::json> PlanPurchase::purchase(std::string itemId, std::string idempotencyKey) {
  nlohmann::json result = co_await api_.purchase(std::move(itemId), std::move(idempotencyKey));
  co_await refreshAfterPurchase();
  co_return result;
}

QCoro::Task<void> PlanPurchase::refreshAfterPurchase() {
  co_await record_.refreshAccount();
  if (configuration_ != nullptr) runtime::startDetached(configuration_->refreshConfiguration(true));
}

QCoro::Task<nlohmann::json> PlanPurchase::purchase(std::string itemId) {
  const auto open = unansweredKeys_.find(itemId);
  const std::string key = open != unansweredKeys_.end() ? open->second : newIdempotencyKey();
  unansweredKeys_[itemId] = key;
  nlohmann::json result;
  std::exception_ptr failure;
  try {
    result = co_await api_.purchase(itemId, key);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (settledByAnswer(failure)) unansweredKeys_.erase(itemId);
    std::rethrow_exception(failure);
  }
  unansweredKeys_.erase(itemId);
  co_await refreshAfterPurchase();
  co_return result;
}

}  // namespace orbiq::account

#include "client/shell/app_state.h"

#include "client/account/account_record.h"
#include "client/account/account_refresh_schedule.h"
#include "client/account/authentication_flow.h"
#include "client/account/device_management.h"
#include "client/account/plan_purchase.h"
#include "client/account/proof_of_work_solver.h"
#include "client/runtime/repeating_timer.h"

namespace orbiq::shell {

static_assert(AppState::Loading == static_cast<int>(account::AuthStage::loading) &&
              AppState::LoggedOut == static_cast<int>(account::AuthStage::loggedOut) &&
              AppState::NeedsVerify == static_cast<int>(account::AuthStage::needsVerify) &&
              AppState::Ready == static_cast<int>(account::AuthStage::ready));

AppState::AppState(account::ControlPlaneApi& api, storage::PreferencesStore& preferences,
                   const account::BrandHostList& hosts, std::unique_ptr<runtime::RepeatingTimer> accountRefreshTimer,
                   QObject* parent)
    : QObject(parent),
      signIn_(std::make_unique<account::SignInState>()),
      record_(std::make_unique<account::AccountRecord>(api, *signIn_, preferences, hosts)),
      solver_(std::make_unique<account::ProofOfWorkSolver>()),
      schedule_(std::make_unique<account::AccountRefreshSchedule>(*record_, std::move(accountRefreshTimer))),
      authentication_(std::make_unique<account::AuthenticationFlow>(api, *signIn_, *record_, *schedule_, *solver_,
                                                                    preferences)),
      plans_(std::make_unique<account::PlanPurchase>(api, *record_)),
      devices_(std::make_unique<account::DeviceManagement>(api)) {
  connect(signIn_.get(), &account::SignInState::stageChanged, this, &AppState::authStageChanged);
  connect(signIn_.get(), &account::SignInState::pendingChanged, this, &AppState::pendingChanged);
  connect(record_.get(), &account::AccountRecord::changed, this, &AppState::accountChanged);
}

AppState::~AppState() = default;  // the solver stops its searches as it goes

void AppState::setCollaborators(account::AccountCollaborators collaborators) {
  record_->setCollaborators(collaborators);
  authentication_->setCollaborators(collaborators);
  schedule_->setTunnel(collaborators.tunnel);
  plans_->setConfiguration(collaborators.configuration);
}

int AppState::authStage() const { return static_cast<int>(signIn_->stage()); }

QString AppState::pendingEmail() const {
  return QString::fromStdString(signIn_->pendingEmail().value_or(std::string()));
}

bool AppState::offline() const { return record_->offline(); }

bool AppState::publicConfigLoaded() const { return record_->publicConfig().has_value(); }

bool AppState::accountLoaded() const { return record_->account().has_value(); }

QString AppState::siteName() const {
  return record_->publicConfig() ? QString::fromStdString(record_->publicConfig()->site.name) : QString();
}

bool AppState::purchaseOffered() const { return record_->effectiveCapabilities().purchaseUi; }

bool AppState::onlineTopUpOffered() const { return record_->onlineTopUpOffered(); }

bool AppState::entitlementUsable() const { return record_->entitlementUsable(); }

QString AppState::entitlementStatusText() const { return QString::fromStdString(record_->entitlementStatusText()); }

}  // namespace orbiq::shell

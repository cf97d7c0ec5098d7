#pragma once

#include "client/account/account_collaborators.h"
#include "client/account/sign_in_state.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orbiq::storage {
class PreferencesStore;
}
namespace orbiq::runtime {
class RepeatingTimer;
}
namespace orbiq::account {
class AccountRecord;
class AccountRefreshSchedule;
class AuthenticationFlow;
class BrandHostList;
class ControlPlaneApi;
class DeviceManagement;
class PlanPurchase;
class ProofOfWorkSolver;
}

namespace orbiq::shell {

// The application-wide state screens bind to: a thin face over the parts
// that do the work (sign-in flows, the account record, the refresh schedule,
// purchases, devices). Properties notify on every change; actions are the
// parts' coroutines, reached through the accessors. UI thread only.
class AppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(int authStage READ authStage NOTIFY authStageChanged)
  Q_PROPERTY(QString pendingEmail READ pendingEmail NOTIFY pendingChanged)
  Q_PROPERTY(bool offline READ offline NOTIFY accountChanged)
  Q_PROPERTY(bool publicConfigLoaded READ publicConfigLoaded NOTIFY accountChanged)
  Q_PROPERTY(bool accountLoaded READ accountLoaded NOTIFY accountChanged)
  Q_PROPERTY(QString siteName READ siteName NOTIFY accountChanged)
  Q_PROPERTY(bool purchaseOffered READ purchaseOffered NOTIFY accountChanged)
  Q_PROPERTY(bool onlineTopUpOffered READ onlineTopUpOffered NOTIFY accountChanged)
  Q_PROPERTY(bool entitlementUsable READ entitlementUsable NOTIFY accountChanged)
  Q_PROPERTY(QString entitlementStatusText READ entitlementStatusText NOTIFY accountChanged)

 public:
  enum Stage { Loading, LoggedOut, NeedsVerify, Ready };
  Q_ENUM(Stage)

  AppState(account::ControlPlaneApi& api, storage::PreferencesStore& preferences, const account::BrandHostList& hosts,
           std::unique_ptr<runtime::RepeatingTimer> accountRefreshTimer, QObject* parent = nullptr);
  ~AppState() override;

  // Wires the services built around the account side; absent ones are skipped.
  void setCollaborators(account::AccountCollaborators collaborators);

  account::SignInState& signIn() { return *signIn_; }
  account::AccountRecord& record() { return *record_; }
  account::AuthenticationFlow& authentication() { return *authentication_; }
  account::AccountRefreshSchedule& refreshSchedule() { return *schedule_; }
  account::PlanPurchase& plans() { return *plans_; }
  account::DeviceManagement& devices() { return *devices_; }
  account::ProofOfWorkSolver& proofOfWork() { return *solver_; }

  int authStage() const;
  QString pendingEmail() const;
  bool offline() const;
  bool publicConfigLoaded() const;
  bool accountLoaded() const;
  QString siteName() const;
  bool purchaseOffered() const;
  bool onlineTopUpOffered() const;
  bool entitlementUsable() const;
  QString entitlementStatusText() const;

 signals:
  void authStageChanged();
  void pendingChanged();
  void accountChanged();

 private:
  std::unique_ptr<account::SignInState> signIn_;
  std::unique_ptr<account::AccountRecord> record_;
  std::unique_ptr<account::ProofOfWorkSolver> solver_;
  std::unique_ptr<account::AccountRefreshSchedule> schedule_;
  std::unique_ptr<account::AuthenticationFlow> authentication_;
  std::unique_ptr<account::PlanPurchase> plans_;
  std::unique_ptr<account::DeviceManagement> devices_;
};

}  // namespace orbiq::shell

#pragma once

#include "client/account/account_collaborators.h"
#include "client/account/input_error.h"
#include "client/account/sign_in_state.h"

#include <QObject>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace orbiq::storage {
class PreferencesStore;
}

namespace orbiq::account {

class AccountRecord;
class AccountRefreshSchedule;
class ControlPlaneApi;
class ProofOfWorkSolver;
struct SignInGrant;

// The operations that move the user between signed out, awaiting
// verification and signed in. Every operation raises what failed: an
// ApiException, a ProofOfWorkError, a DocumentError, or an InputError for input
// refused before any request. UI thread only.
class AuthenticationFlow : public QObject {
  Q_OBJECT

 public:
  // What the host answers when asked for this device's name (none on the desktop).
  using DeviceNameSource = std::function<std::optional<std::string>()>;

  AuthenticationFlow(ControlPlaneApi& api, SignInState& state, AccountRecord& record,
                     AccountRefreshSchedule& schedule, ProofOfWorkSolver& solver,
                     storage::PreferencesStore& preferences, QObject* parent = nullptr);

  void setCollaborators(AccountCollaborators collaborators) { collaborators_ = collaborators; }
  void setDeviceNameSource(DeviceNameSource source) { deviceName_ = std::move(source); }

  QCoro::Task<void> signIn(std::string email, std::string password);
  QCoro::Task<void> registerAccount(std::string email, std::string inviteCode, std::string password);
  QCoro::Task<void> verify(std::string code);
  QCoro::Task<void> resendCode();
  QCoro::Task<void> forgotPassword(std::string email);
  QCoro::Task<void> acceptTerms();
  QCoro::Task<void> signOut();
  // The API client's hook after a rejected refresh.
  QCoro::Task<void> sessionLost();
  // Decides ready or needsVerify and, when ready, starts the periodic work.
  void enterSignedInState();

  bool rememberEmail() const;
  void setRememberEmail(bool remember);
  std::optional<std::string> rememberedEmail() const;

 private:
  std::string clientName() const;
  QCoro::Task<nlohmann::json> freshProof();
  void storeEmail(const std::string& email);
  QCoro::Task<void> finishSignIn(SignInGrant grant);
  // The signed-in work that needs the control plane: the configuration
  // refresh and its timer, the update check.
  void startControlPlaneWork();
  // Takes the tunnel down and leaves the helper disarmed before the user goes.
  QCoro::Task<void> leaveTheTunnel();
  void localSignOut();

  ControlPlaneApi& api_;
  SignInState& state_;
  AccountRecord& record_;
  AccountRefreshSchedule& schedule_;
  ProofOfWorkSolver& solver_;
  storage::PreferencesStore& preferences_;
  AccountCollaborators collaborators_;
  DeviceNameSource deviceName_;
};

}  // namespace orbiq::account

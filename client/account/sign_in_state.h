#pragma once

#include "client/account/account_records.h"

#include <QObject>

#include <optional>
#include <string>

namespace orbiq::account {

enum class AuthStage { loading, loggedOut, needsVerify, ready };

// Where the user stands in signing in, shared by the sign-in flows and the
// account refresh: the stage the root screen switches on, the address that
// awaits verification and the last user record received. UI thread only.
class SignInState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  AuthStage stage() const { return stage_; }
  const std::optional<std::string>& pendingEmail() const { return pendingEmail_; }
  const std::optional<UserRecord>& pendingUser() const { return pendingUser_; }

  void setStage(AuthStage stage);
  void setPendingEmail(std::optional<std::string> email);
  void setPendingUser(std::optional<UserRecord> user);

 signals:
  void stageChanged();
  void pendingChanged();

 private:
  AuthStage stage_ = AuthStage::loading;
  std::optional<std::string> pendingEmail_;
  std::optional<UserRecord> pendingUser_;
};

}  // namespace orbiq::account

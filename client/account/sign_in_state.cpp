#include "client/account/sign_in_state.h"

namespace orbiq::account {

void SignInState::setStage(AuthStage stage) {
  if (stage == stage_) return;
  stage_ = stage;
  emit stageChanged();
}

void SignInState::setPendingEmail(std::optional<std::string> email) {
  pendingEmail_ = std::move(email);
  emit pendingChanged();
}

void SignInState::setPendingUser(std::optional<UserRecord> user) {
  pendingUser_ = std::move(user);
  emit pendingChanged();
}

}  // namespace orbiq::account

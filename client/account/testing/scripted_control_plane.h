#pragma once

#include "client/account/account_collaborators.h"
#include "client/account/api_exception.h"
#include "client/account/control_plane_api.h"
#include "client/runtime/repeating_timer.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::account::testing {

// Everything the doubles below were asked, in order, one line per call:
// "login a@b.cn", "tunnel.disconnect", "configuration.refresh forced", ...
using CallLog = std::vector<std::string>;

// A control plane that answers from its members and records every call. A
// failure set for an operation (by name, e.g. "logout") is raised instead.
class ScriptedControlPlane : public ControlPlaneApi {
 public:
  explicit ScriptedControlPlane(CallLog& calls) : calls_(calls) {}

  std::map<std::string, ApiException> failures;
  long long difficulty = 4;
  std::optional<UserRecord> grantUser = UserRecord{"100001", "a@b.cn", true, false, std::nullopt};
  std::optional<UserRecord> currentUserRecord;
  bool session = false;
  PublicConfig publicConfigDocument;
  AccountDocument accountDocument;
  Catalogue catalogueDocument;
  std::vector<SignedInDevice> devices;
  std::vector<nlohmann::json> proofs;            // every "pow" sent
  std::optional<RegistrationForm> lastRegistration;
  std::vector<std::string> idempotencyKeys;  // of claims and purchases

  QCoro::Task<Challenge> challenge() override;
  QCoro::Task<SignInGrant> login(std::string email, std::string password, nlohmann::json proof,
                                 std::string clientName) override;
  QCoro::Task<void> registerAccount(RegistrationForm form, nlohmann::json proof) override;
  QCoro::Task<SignInGrant> verifyEmail(std::string email, std::string code, std::string clientName) override;
  QCoro::Task<void> resendCodeSignedIn() override;
  QCoro::Task<void> resendCode(std::string email, nlohmann::json proof) override;
  QCoro::Task<void> forgotPassword(std::string email, nlohmann::json proof) override;
  QCoro::Task<void> logout() override;
  QCoro::Task<std::optional<UserRecord>> currentUser() override;
  QCoro::Task<void> acceptTerms(std::string termsVersion) override;
  QCoro::Task<bool> hasSession() override;
  QCoro::Task<void> clearSession() override;
  QCoro::Task<PublicConfig> publicConfig() override;
  QCoro::Task<AccountDocument> account() override;
  QCoro::Task<FreeTimeClaim> claimFreeTime(std::string idempotencyKey) override;
  QCoro::Task<Catalogue> catalogue() override;
  QCoro::Task<nlohmann::json> purchase(std::string itemId, std::string idempotencyKey) override;
  QCoro::Task<std::vector<SignedInDevice>> signedInDevices() override;
  QCoro::Task<void> removeDevice(std::string sessionId) override;
  QCoro::Task<void> changePassword(std::string oldPassword, std::string newPassword) override;

 private:
  // Records the call and raises its scripted failure, if any.
  void record(const std::string& operation, const std::string& detail = {});

  CallLog& calls_;
  int challenges_ = 0;
};

// The services around the account side, recording into the same log.
class RecordingCollaborators : public TunnelAccess, public ConfigurationAccess, public UpdateAccess {
 public:
  explicit RecordingCollaborators(CallLog& calls) : calls_(calls), chat_(calls) {}

  bool connected = false;
  TimePoint serverTime = std::chrono::system_clock::now();
  std::optional<Entitlement> configuredEntitlement;

  AccountCollaborators all() { return {this, this, &chat_, this}; }

  bool isConnected() const override { return connected; }
  QCoro::Task<void> disconnectAndWait() override;
  void accountRefreshed(const AccountDocument& account) override;
  void accountRefreshFailed(const ApiException& error) override;
  QCoro::Task<void> refreshConfiguration(bool forced) override;
  void startRefreshTimer() override { calls_.push_back("configuration.periodic"); }
  void clear() override { calls_.push_back("configuration.reset"); }
  TimePoint serverNow() const override { return serverTime; }
  std::optional<Entitlement> entitlement() const override { return configuredEntitlement; }
  void setMinimumVersion(std::optional<std::string> version) override {
    calls_.push_back("updates.minimum " + version.value_or("none"));
  }
  QCoro::Task<void> check() override;

 private:
  struct RecordingChat : ChatAccess {
    explicit RecordingChat(CallLog& log) : calls(log) {}
    void reset() override { calls.push_back("chat.reset"); }
    CallLog& calls;
  };

  CallLog& calls_;
  RecordingChat chat_;
};

// A timer the test ticks by hand.
class ManualTimer : public runtime::RepeatingTimer {
 public:
  void start(std::chrono::milliseconds period, std::function<void()> tick) override {
    period_ = period;
    tick_ = std::move(tick);
  }
  void stop() override { tick_ = {}; }
  bool running() const override { return static_cast<bool>(tick_); }
  std::chrono::milliseconds period() const { return period_; }
  void fire() {
    if (const auto tick = tick_) tick();
  }

 private:
  std::chrono::milliseconds period_{0};
  std::function<void()> tick_;
};

}  // namespace orbiq::account::testing

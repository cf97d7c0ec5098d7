#pragma once

#include "client/account/account_records.h"
#include "client/account/plan_catalogue.h"
#include "client/account/sign_in_rules.h"
#include "client/account/signed_in_devices.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orbiq::account {

class ApiClient;
struct TokenGrant;

// A token grant with the user it was issued for.
struct SignInGrant {
  std::string accessToken;
  std::string refreshToken;
  std::optional<TimePoint> accessExpiresAt;
  std::optional<UserRecord> user;
};

struct RegistrationForm {
  std::string email;  // normalised
  std::string password;
  std::string inviteCode;  // trimmed; left out of the body when empty
  std::string termsVersion;
};

// The account endpoints of the control plane, each with its method, path,
// body, authentication and idempotency rule; answers parsed into records.
// Every operation raises ApiException for failed requests and DocumentError for
// answers it cannot use. The operations are virtual so account flows can be
// tested against a scripted double.
class ControlPlaneApi {
 public:
  explicit ControlPlaneApi(ApiClient& client, std::string channel = "direct");
  virtual ~ControlPlaneApi() = default;

  // Sign-in and registration.
  virtual QCoro::Task<Challenge> challenge();
  // Saves the grant's tokens through the API client before answering.
  virtual QCoro::Task<SignInGrant> login(std::string email, std::string password, nlohmann::json proof,
                                         std::string clientName);
  virtual QCoro::Task<void> registerAccount(RegistrationForm form, nlohmann::json proof);
  virtual QCoro::Task<SignInGrant> verifyEmail(std::string email, std::string code, std::string clientName);
  virtual QCoro::Task<void> resendCodeSignedIn();
  virtual QCoro::Task<void> resendCode(std::string email, nlohmann::json proof);
  virtual QCoro::Task<void> forgotPassword(std::string email, nlohmann::json proof);
  virtual QCoro::Task<void> logout();
  virtual QCoro::Task<std::optional<UserRecord>> currentUser();
  virtual QCoro::Task<void> acceptTerms(std::string termsVersion);

  // The session the API client holds.
  virtual QCoro::Task<bool> hasSession();
  virtual QCoro::Task<void> clearSession();

  // Account state.
  virtual QCoro::Task<PublicConfig> publicConfig();
  virtual QCoro::Task<AccountDocument> account();
  virtual QCoro::Task<FreeTimeClaim> claimFreeTime(std::string idempotencyKey);

  // Plans and wallet.
  virtual QCoro::Task<Catalogue> catalogue();
  virtual QCoro::Task<nlohmann::json> purchase(std::string itemId, std::string idempotencyKey);

  // Devices and password.
  virtual QCoro::Task<std::vector<SignedInDevice>> signedInDevices();
  virtual QCoro::Task<void> removeDevice(std::string sessionId);
  virtual QCoro::Task<void> changePassword(std::string oldPassword, std::string newPassword);

 protected:
  ControlPlaneApi() = default;  // for test doubles, which override every operation they use

 private:
  QCoro::Task<SignInGrant> acceptGrant(nlohmann::json data);

  ApiClient* client_ = nullptr;
  std::string channel_;
};

}  // namespace orbiq::account

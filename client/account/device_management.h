#pragma once

#include "client/account/signed_in_devices.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace orbiq::account {

class ControlPlaneApi;

// The account's sign-ins and its password.
class DeviceManagement {
 public:
  explicit DeviceManagement(ControlPlaneApi& api) : api_(api) {}

  QCoro::Task<std::vector<SignedInDevice>> signedInDevices();
  // Signs that device out.
  QCoro::Task<void> removeDevice(std::string sessionId);
  // Throws InputError "新密码至少 8 位" before any request for a short new
  // password; the current one is the server's to check. This device stays signed in.
  QCoro::Task<void> changePassword(std::string currentPassword, std::string newPassword);

 private:
  ControlPlaneApi& api_;
};

}  // namespace orbiq::account

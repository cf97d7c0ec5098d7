#include "client/account/device_management.h"

#include "client/account/control_plane_api.h"
#include "client/account/input_error.h"

namespace orbiq::account {

QCoro::Task<std::vector<SignedInDevice>> DeviceManagement::signedInDevices() {
  co_return co_await api_.signedInDevices();
}

QCoro::Task<void> DeviceManagement::removeDevice(std::string sessionId) {
  co_await api_.removeDevice(std::move(sessionId));
}

QCoro::Task<void> DeviceManagement::changePassword(std::string currentPassword, std::string newPassword) {
  if (const auto problem = newPasswordProblem(newPassword)) throw InputError(*problem);
  co_await api_.changePassword(std::move(currentPassword), std::move(newPassword));
}

}  // namespace orbiq::account

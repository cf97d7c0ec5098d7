#include "client/shell/screens/password_dialog_model.h"

#include "client/account/device_management.h"
#include "client/account/password_change_texts.h"
#include "client/account/signed_in_devices.h"
#include "client/shell/app_state.h"

namespace orbiq::shell {

PasswordDialogModel::PasswordDialogModel(QObject* parent) : AppStateViewModel(parent) {
  connect(&changeAction_, &ScreenAction::succeeded, this,
          [this] { emit notice(QString::fromUtf8(account::passwordChangedNotice), false); });
  connect(&changeAction_, &ScreenAction::notice, this, &PasswordDialogModel::notice);
}

bool PasswordDialogModel::submit(const QString& currentPassword, const QString& newPassword) {
  if (state() == nullptr || changeAction_.busy()) return false;
  std::string next = newPassword.toStdString();
  if (const auto problem = account::newPasswordProblem(next)) {
    emit notice(QString::fromStdString(*problem), true);
    return false;
  }
  account::DeviceManagement& devices = state()->devices();
  return changeAction_.run(
      [&devices, current = currentPassword.toStdString(), next = std::move(next)] {
        return devices.changePassword(current, next);
      },
      [](std::exception_ptr) { return false; });
}

}  // namespace orbiq::shell

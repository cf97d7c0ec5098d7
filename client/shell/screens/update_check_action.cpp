#include "client/shell/screens/update_check_action.h"

#include "client/updates/update_service.h"

namespace orbiq::shell {

bool UpdateCheckAction::start(updates::UpdateService& service) {
  const QPointer<UpdateCheckAction> self(this);
  const QPointer<updates::UpdateService> updates(&service);
  return run([self, updates]() -> QCoro::Task<void> {
    const auto release = co_await updates->checkForRelease();
    if (!self || !updates) co_return;
    if (release) {
      emit self->releaseFound();
    } else {
      emit self->notice(QString::fromStdString(updates->statusMessage().value_or("已是最新版本")), false);
    }
  }, [](std::exception_ptr) { return false; });  // the error toast shows it, not the button
}

}  // namespace orbiq::shell

#include "client/shell/screens/screen_action.h"

#include "client/account/api_request_rules.h"
#include "client/runtime/detached.h"

namespace orbiq::shell {

QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return QString::fromStdString(account::userMessage(known));
  } catch (...) {
    return QStringLiteral("操作失败，请稍后重试");
  }
}

void ScreenAction::setErrorText(const QString& text) {
  if (text == errorText_) return;
  errorText_ = text;
  emit changed();
}

bool ScreenAction::run(Work work, FailureFilter filter) {
  if (busy_) return false;
  busy_ = true;
  errorText_.clear();
  emit changed();
  runtime::startDetached([](QPointer<ScreenAction> self, Work job, FailureFilter show) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      co_await job();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;  // the screen went while the request ran
    self->busy_ = false;
    if (!failure) {
      emit self->changed();
      emit self->succeeded();
      co_return;
    }
    const QString message = failureText(failure);
    if (!show || show(failure)) self->errorText_ = message;
    emit self->changed();
    emit self->failed(message);
    if (self) emit self->notice(message, true);
  }(QPointer<ScreenAction>(this), std::move(work), std::move(filter)));
  return true;
}

}  // namespace orbiq::shell

#include "client/shell/screens/toast_model.h"

namespace orbiq::shell {

void ToastModel::show(const QString& message, bool isError) {
  message_ = message;
  isError_ = isError;
  emit shown();
}

}  // namespace orbiq::shell

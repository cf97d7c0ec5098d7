#include "client/shell/screens/update_blocking_page_model.h"

namespace orbiq::shell {

UpdateBlockingPageModel::UpdateBlockingPageModel(QObject* parent) : ServicesViewModel(parent) {
  connect(&checkAction_, &ScreenAction::notice, this, &UpdateBlockingPageModel::notice);
  connect(&checkAction_, &UpdateCheckAction::releaseFound, this, &UpdateBlockingPageModel::releaseFound);
}

void UpdateBlockingPageModel::check() {
  if (services() && services()->updates()) checkAction_.start(*services()->updates());
}

}  // namespace orbiq::shell

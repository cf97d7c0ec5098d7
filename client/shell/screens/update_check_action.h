#pragma once

#include "client/shell/screens/screen_action.h"

namespace orbiq::updates {
class UpdateService;
}

namespace orbiq::shell {

// The update check a person asked for (the settings entry, the blocking page):
// busy while it runs; with nothing newer a notice with the service's status
// ("已是最新版本", or why a manifest was refused); a verified release hands over
// to the update dialog; a failed request ends in failed() with its user
// message. Nothing is reported once the screen that asked has gone.
class UpdateCheckAction : public ScreenAction {
  Q_OBJECT

 public:
  using ScreenAction::ScreenAction;

  // False while a check already runs.
  bool start(updates::UpdateService& service);

 signals:
  void releaseFound();
};

}  // namespace orbiq::shell

#pragma once

#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/update_check_action.h"

#include <QObject>
#include <QString>

namespace orbiq::shell {

// The page that stands in for the shell while the running version is no
// longer supported and no verified release is known: its "检查更新" asks the
// updater as a person would (busy meanwhile; a found release opens the
// update dialog, anything else is a notice).
class UpdateBlockingPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(orbiq::shell::ScreenAction* checkAction READ checkAction CONSTANT)

 public:
  explicit UpdateBlockingPageModel(QObject* parent = nullptr);

  ScreenAction* checkAction() { return &checkAction_; }
  Q_INVOKABLE void check();

 signals:
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);
  // A verified release: the update dialog takes over.
  void releaseFound();

 private:
  void attached(ScreenServices&) override {}

  UpdateCheckAction checkAction_;
};

}  // namespace orbiq::shell

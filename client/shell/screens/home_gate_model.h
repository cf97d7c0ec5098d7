#pragma once

#include "client/shell/screens/app_state_view_model.h"

#include <QObject>
#include <QPointer>

namespace orbiq::shell {

// Which screen the root shows: a progress indicator while loading, sign-in or
// registration while signed out (back to sign-in whenever the stage leaves
// signed out), verification, or the main shell.
class HomeGateModel : public AppStateViewModel {
  Q_OBJECT
  Q_PROPERTY(int page READ page NOTIFY pageChanged)
  // Toasts show at the top over the signed-out screens: their top holds only
  // the logo, their bottom the links a toast would cover at the minimum size.
  Q_PROPERTY(bool toastAtTop READ toastAtTop NOTIFY pageChanged)

 public:
  enum Page { Loading, SignIn, Registration, Verification, Shell };
  Q_ENUM(Page)

  explicit HomeGateModel(QObject* parent = nullptr);

  int page() const;
  bool toastAtTop() const { return page() != Shell; }

  Q_INVOKABLE void showRegistration();
  Q_INVOKABLE void showSignIn();

 signals:
  void pageChanged();

 private:
  void attached(AppState& state) override;
  void stageChanged();

  bool registration_ = false;
};

}  // namespace orbiq::shell

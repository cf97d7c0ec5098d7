#pragma once

#include "client/shell/screens/screen_action.h"
#include "client/shell/screens/screen_services.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <vector>

namespace orbiq::account {
struct SignedInDevice;
}

namespace orbiq::shell {

class AppState;

// The devices page: the account's sign-ins (loaded when the page shows and on
// every pull), removing one after its confirmation, and the devices that used
// traffic recently from the account document.
class DevicesPageModel : public ServicesViewModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
  Q_PROPERTY(QVariantList recentDevices READ recentDevices NOTIFY changed)
  Q_PROPERTY(orbiq::shell::ScreenAction* removeAction READ removeAction CONSTANT)

 public:
  explicit DevicesPageModel(QObject* parent = nullptr);

  bool loading() const { return loading_; }
  QString errorText() const { return errorText_; }
  // Each row as {"id", "icon", "title", "subtitle", "current"}.
  QVariantList devices() const;
  QVariantList recentDevices() const;
  ScreenAction* removeAction() { return &removeAction_; }

  // Loads the list again; a newer load wins over one still running.
  Q_INVOKABLE void reload();
  // After the confirmation: signs that device out, then reloads. A failure
  // comes as a notice and leaves the list as it was.
  Q_INVOKABLE void removeDevice(const QString& id);

 signals:
  void changed();
  // A message for the toast, and whether it tells of a failure.
  void notice(const QString& message, bool isError);

 private:
  void attached(ScreenServices& services) override;
  AppState* appState() const;
  void loaded(int generation, std::vector<account::SignedInDevice> devices, const QString& error);

  bool loading_ = false;
  QString errorText_;
  QVariantList devices_;
  int generation_ = 0;
  ScreenAction removeAction_;
};

}  // namespace orbiq::shell

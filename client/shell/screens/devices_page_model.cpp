#include "client/shell/screens/devices_page_model.h"

#include "client/account/account_record.h"
#include "client/account/device_management.h"
#include "client/account/devices_page_rules.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"

#include <QPointer>
#include <QVariantMap>

namespace orbiq::shell {

namespace {

QVariantList rowList(const std::vector<account::DeviceRow>& rows) {
  QVariantList list;
  for (const auto& row : rows) {
    list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(row.id)},
                            {QStringLiteral("icon"), QString::fromStdString(account::deviceIconName(row.icon))},
                            {QStringLiteral("title"), QString::fromStdString(row.title)},
                            {QStringLiteral("subtitle"), QString::fromStdString(row.subtitle)},
                            {QStringLiteral("current"), row.current}});
  }
  return list;
}

}  // namespace

DevicesPageModel::DevicesPageModel(QObject* parent) : ServicesViewModel(parent) {
  connect(&removeAction_, &ScreenAction::succeeded, this, &DevicesPageModel::reload);
  connect(&removeAction_, &ScreenAction::notice, this, &DevicesPageModel::notice);
}

void DevicesPageModel::attached(ScreenServices& parts) {
  if (AppState* state = parts.appState()) {
    connect(state, &AppState::accountChanged, this, &DevicesPageModel::changed);
    reload();
  }
}

AppState* DevicesPageModel::appState() const { return services() ? services()->appState() : nullptr; }

QVariantList DevicesPageModel::devices() const { return devices_; }

QVariantList DevicesPageModel::recentDevices() const {
  if (appState() == nullptr) return {};
  return rowList(account::recentDeviceRows(appState()->record().account()));
}

void DevicesPageModel::reload() {
  if (appState() == nullptr) return;
  const int generation = ++generation_;
  loading_ = true;
  errorText_.clear();
  emit changed();
  runtime::startDetached([](QPointer<DevicesPageModel> self, account::DeviceManagement& management,
                            int started) -> QCoro::Task<void> {
    std::vector<account::SignedInDevice> list;
    QString error;
    try {
      list = co_await management.signedInDevices();
    } catch (...) {
      error = failureText(std::current_exception());
    }
    if (self) self->loaded(started, std::move(list), error);
  }(this, appState()->devices(), generation));
}

void DevicesPageModel::loaded(int generation, std::vector<account::SignedInDevice> list, const QString& error) {
  if (generation != generation_) return;  // a newer load is on its way
  loading_ = false;
  errorText_ = error;
  devices_ = error.isEmpty() ? rowList(account::signedInDeviceRows(list)) : QVariantList();
  emit changed();
}

void DevicesPageModel::removeDevice(const QString& id) {
  if (appState() == nullptr || id.isEmpty()) return;
  account::DeviceManagement& management = appState()->devices();
  // The message goes to a notice; the list stays as it was.
  removeAction_.run([&management, session = id.toStdString()] { return management.removeDevice(session); },
                    [](std::exception_ptr) { return false; });
}

}  // namespace orbiq::shell

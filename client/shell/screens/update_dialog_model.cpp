#include "client/shell/screens/update_dialog_model.h"

#include "client/runtime/detached.h"
#include "client/shell/screens/screen_action.h"
#include "client/updates/update_error.h"
#include "client/updates/update_service.h"

#include <QPointer>

namespace orbiq::shell {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// An installer step's own text, else the user text of any other failure.
std::string failureTextOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const updates::UpdateError& error) {
    return error.text();
  } catch (...) {
    return failureText(std::current_exception()).toStdString();
  }
}

}  // namespace

UpdateDialogModel::UpdateDialogModel(QObject* parent) : ServicesViewModel(parent) {
  connect(this, &ServicesViewModel::servicesChanged, this, &UpdateDialogModel::changed);
}

void UpdateDialogModel::attached(ScreenServices& services) {
  if (services.updates() != nullptr) {
    connect(services.updates(), &updates::UpdateService::changed, this, &UpdateDialogModel::changed);
  }
}

updates::UpdateDialogView UpdateDialogModel::view() const {
  if (!release_) return {};
  const updates::UpdateService* service = services() ? services()->updates() : nullptr;
  updates::UpdateDialogState state;
  if (service != nullptr) state.currentVersion = service->currentVersion();
  state.offeredVersion = release_->version;
  state.installerSize = release_->size;
  state.forced = release_->forced;
  state.notes = release_->notes;
  state.busy = busy_;
  state.installerPrepared = installer_.has_value();
  if (service != nullptr) state.progress = service->progress();
  state.error = error_;
  return updates::updateDialogView(state);
}

QString UpdateDialogModel::title() const { return qt(view().title); }
QString UpdateDialogModel::versionLine() const { return qt(view().versionLine); }
QString UpdateDialogModel::preparedNote() const { return qt(view().preparedNote.value_or("")); }
QString UpdateDialogModel::forcedNote() const { return qt(view().forcedNote.value_or("")); }
QString UpdateDialogModel::notes() const { return qt(view().notes); }
bool UpdateDialogModel::progressShown() const { return view().progressValue.has_value(); }
double UpdateDialogModel::progressValue() const { return view().progressValue.value_or(0.0); }
QString UpdateDialogModel::progressText() const { return qt(view().progressText); }
QString UpdateDialogModel::errorText() const { return qt(view().error.value_or("")); }
bool UpdateDialogModel::laterShown() const { return release_ && view().laterShown; }
QString UpdateDialogModel::installLabel() const { return qt(view().installLabel); }
bool UpdateDialogModel::buttonsEnabled() const { return release_ && view().buttonsEnabled; }
bool UpdateDialogModel::dismissible() const { return !release_ || view().dismissible; }

bool UpdateDialogModel::offer() {
  const updates::UpdateService* service = services() ? services()->updates() : nullptr;
  if (service == nullptr || !service->release()) return false;
  if (busy_) return true;
  release_ = *service->release();
  installer_.reset();
  error_.reset();
  emit changed();
  return true;
}

void UpdateDialogModel::later() {
  if (!release_ || !view().laterShown || busy_) return;
  emit closeRequested();
}

namespace {

QCoro::Task<void> installRun(QPointer<UpdateDialogModel> dialog, QPointer<updates::UpdateService> updater,
                             updates::VerifiedRelease release, std::optional<std::filesystem::path> installer,
                             std::function<void(std::optional<std::filesystem::path>, std::exception_ptr, bool)> done) {
  std::exception_ptr failure;
  bool launched = false;
  try {
    if (!installer) {
      std::filesystem::path prepared = co_await updater->prepareInstaller(release);
      installer = std::move(prepared);
    }
    // The dialog went while the installer came: nobody asked for it to start any more.
    if (!dialog || !updater) co_return;
    co_await updater->launchInstaller(*installer, release);
    launched = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!dialog) co_return;
  done(std::move(installer), failure, launched);
}

}  // namespace

void UpdateDialogModel::install() {
  updates::UpdateService* service = services() ? services()->updates() : nullptr;
  if (service == nullptr || !release_ || busy_) return;
  busy_ = true;
  error_.reset();
  emit changed();
  const bool forced = release_->forced;
  std::function<void(std::optional<std::filesystem::path>, std::exception_ptr, bool)> done =
      [this, forced](std::optional<std::filesystem::path> installer, std::exception_ptr failure, bool launched) {
        // A failed launch keeps the installer, so the next press starts it again without a download.
        installer_ = std::move(installer);
        if (failure) error_ = failureTextOf(failure);
        busy_ = false;
        emit changed();
        if (launched && !forced) emit closeRequested();
      };
  runtime::startDetached(installRun(QPointer<UpdateDialogModel>(this), QPointer<updates::UpdateService>(service),
                                    *release_, installer_, std::move(done)));
}

}  // namespace orbiq::shell

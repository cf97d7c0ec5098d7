#include "client/shell/screens/home_screen_model.h"

#include "client/shell/theme_palette.h"

#include "client/account/account_card_rules.h"
#include "client/account/account_record.h"
#include "client/account/entitlement_rules.h"
#include "client/connection/config_store.h"
#include "client/connection/home_screen_rules.h"
#include "client/connection/tunnel_controller.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/storage/preferences_store.h"

#include <QDesktopServices>
#include <QPointer>
#include <QVariantMap>

#include <memory>

namespace orbiq::shell {

namespace home = connection::home;
using connection::TunnelState;

static_assert(HomeScreenModel::Retry == static_cast<int>(connection::NextStep::retry) &&
              HomeScreenModel::ClaimFree == static_cast<int>(connection::NextStep::claimFree) &&
              HomeScreenModel::OpenWebsite == static_cast<int>(connection::NextStep::openWebsite) &&
              HomeScreenModel::ContactSupport == static_cast<int>(connection::NextStep::contactSupport) &&
              HomeScreenModel::FixClock == static_cast<int>(connection::NextStep::fixClock) &&
              HomeScreenModel::OpenSystemSettings == static_cast<int>(connection::NextStep::openSystemSettings));

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Runs work whose failure nobody shows, then the continuation either way.
void runThen(QCoro::Task<void> work, std::function<void()> then) {
  runtime::startDetached([](QCoro::Task<void> running, std::function<void()> next) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (...) {
    }
    next();
  }(std::move(work), std::move(then)));
}

}  // namespace

HomeScreenModel::HomeScreenModel(QObject* parent)
    : ServicesViewModel(parent), openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  connect(this, &ServicesViewModel::servicesChanged, this, &HomeScreenModel::notifyChanges);
  connect(&claimAction_, &ScreenAction::changed, this, &HomeScreenModel::notifyChanges);
  connect(&claimAction_, &ScreenAction::notice, this, &HomeScreenModel::notice);
  connect(&claimAction_, &ScreenAction::succeeded, this, [this] {
    // The refreshed offer names the minutes granted; without one, the offer that was claimed.
    const auto free = appState() ? appState()->record().freeTimeInfo() : std::nullopt;
    emit notice(text(account::claimSuccessText(free ? free->minutes : claimedMinutes_)), false);
  });
  notifier_.refresh();  // the values the page first reads
}

void HomeScreenModel::notifyChanges() {
  if (notifier_.refresh()) emit changed();
}

void HomeScreenModel::attached(ScreenServices& services) {
  if (AppState* appState = services.appState()) {
    connect(appState, &AppState::accountChanged, this, &HomeScreenModel::notifyChanges);
  }
  if (connection::ConfigStore* configs = services.configs()) {
    connect(configs, &connection::ConfigStore::changed, this, &HomeScreenModel::notifyChanges);
  }
  if (connection::TunnelController* tunnel = services.tunnel()) {
    connect(tunnel, &connection::TunnelController::changed, this, &HomeScreenModel::notifyChanges);
    connect(tunnel, &connection::TunnelController::expiryReminderChanged, this, &HomeScreenModel::raiseExpiryReminder);
  }
}

// ---- what the page reads

AppState* HomeScreenModel::appState() const { return services() ? services()->appState() : nullptr; }

connection::ConfigStore* HomeScreenModel::configs() const { return services() ? services()->configs() : nullptr; }

connection::TunnelController* HomeScreenModel::tunnel() const { return services() ? services()->tunnel() : nullptr; }

connection::TunnelSettings HomeScreenModel::settings() const {
  storage::PreferencesStore* preferences = services() ? services()->preferences() : nullptr;
  if (preferences == nullptr) return {};
  namespace keys = connection::settings_keys;
  return connection::tunnelSettingsFrom(preferences->text(keys::mode), preferences->json(keys::killSwitch),
                                        preferences->json(keys::blockLan), preferences->text(keys::selectedNode));
}

TunnelState HomeScreenModel::tunnelState() const {
  return tunnel() ? tunnel()->state() : TunnelState::disconnected;
}

account::Entitlement HomeScreenModel::currentEntitlement() const {
  AppState* state = appState();
  const connection::ConfigStore* store = configs();
  return account::effectiveEntitlement(state ? state->record().account() : std::nullopt,
                                       store ? store->entitlement() : std::nullopt);
}

const account::Announcement* HomeScreenModel::shownAnnouncement() const {
  AppState* state = appState();
  if (state == nullptr || !state->record().publicConfig()) return nullptr;
  return home::visibleAnnouncement(state->record().publicConfig()->announcements, dismissedAnnouncements_);
}

bool HomeScreenModel::announcementShown() const { return shownAnnouncement() != nullptr; }

QString HomeScreenModel::announcementTitle() const {
  const account::Announcement* shown = shownAnnouncement();
  return shown ? text(shown->title) : QString();
}

QString HomeScreenModel::announcementBody() const {
  const account::Announcement* shown = shownAnnouncement();
  return shown ? text(shown->body) : QString();
}

QVariantList HomeScreenModel::notices() const {
  QVariantList list;
  AppState* state = appState();
  if (state == nullptr || !state->record().account()) return list;
  for (const account::Notice& notice : state->record().account()->notices) {
    list.append(QVariantMap{{QStringLiteral("text"), text(notice.text)},
                            {QStringLiteral("icon"), text(home::noticeIcon(notice))}});
  }
  return list;
}

QString HomeScreenModel::clockWarning() const {
  const connection::ConfigStore* store = configs();
  if (store == nullptr) return {};
  return text(home::clockWarning(store->clockSkew()).value_or(""));
}

bool HomeScreenModel::offline() const { return appState() && appState()->offline(); }

QString HomeScreenModel::buttonLabel() const { return text(home::connectButtonLook(tunnelState()).label); }

QString HomeScreenModel::buttonColour() const {
  switch (home::connectButtonLook(tunnelState()).colour) {
    // Filled colours that carry white text alike in both themes.
    case home::ButtonColour::green: return QString::fromUtf8(themePalette(false).connectedFill.data());
    case home::ButtonColour::red: return QString::fromUtf8(themePalette(false).failedFill.data());
    case home::ButtonColour::themePrimary: break;
  }
  return {};
}

bool HomeScreenModel::buttonAnimated() const { return home::connectButtonLook(tunnelState()).animated; }

bool HomeScreenModel::buttonEnabled() const { return home::connectButtonLook(tunnelState()).enabled; }

QString HomeScreenModel::buttonAccessibleName() const {
  return text(home::connectButtonLook(tunnelState()).accessibleName);
}

connection::home::StatusLine HomeScreenModel::status() const {
  const connection::TunnelController* controller = tunnel();
  return controller ? home::statusLine(controller->state(), controller->statistics())
                    : home::statusLine(TunnelState::disconnected, {});
}

QString HomeScreenModel::statusText() const { return text(status().first); }

QString HomeScreenModel::statusRates() const { return text(status().second); }

bool HomeScreenModel::statusConnected() const { return status().connected; }

bool HomeScreenModel::failureShown() const {
  const connection::TunnelController* controller = tunnel();
  return controller != nullptr && controller->state() == TunnelState::failed && controller->failure().has_value();
}

QString HomeScreenModel::failureMessage() const {
  return failureShown() ? text(connection::failureMessage(*tunnel()->failure())) : QString();
}

QVariantList HomeScreenModel::failureButtons() const {
  QVariantList list;
  if (!failureShown()) return list;
  home::FailureOffers offers;
  if (AppState* state = appState()) {
    offers.freeTime = state->record().freeTimeInfo();
    offers.topUpLink = state->record().effectiveCapabilities().topUpLink;
  }
  for (const home::FailureButton& button : home::failureButtons(tunnel()->failure()->kind, offers)) {
    list.append(QVariantMap{{QStringLiteral("step"), static_cast<int>(button.step)},
                            {QStringLiteral("label"), text(button.label)}});
  }
  return list;
}

QString HomeScreenModel::rulesUnavailableText() const {
  const connection::TunnelController* controller = tunnel();
  if (controller == nullptr) return {};
  return text(home::rulesUnavailableLine(controller->rulesUnavailable(), controller->state()).value_or(""));
}

const connection::Node* HomeScreenModel::selectedNode() const {
  const connection::ConfigStore* store = configs();
  if (store == nullptr || !store->config()) return nullptr;
  return home::selectedNode(store->config()->nodes, settings().selectedNodeId);
}

QString HomeScreenModel::nodeField(std::string home::NodeRow::*field) const {
  static const connection::NodeHealthMap noHealth;
  const connection::TunnelController* controller = tunnel();
  return text(home::nodeRow(selectedNode(), controller ? controller->nodeHealth() : noHealth).*field);
}

bool HomeScreenModel::nodeAutomatic() const { return selectedNode() == nullptr; }

QString HomeScreenModel::nodeFlag() const { return nodeField(&home::NodeRow::flagCode); }

QString HomeScreenModel::nodeTitle() const { return nodeField(&home::NodeRow::title); }

QString HomeScreenModel::nodeSubtitle() const { return nodeField(&home::NodeRow::subtitle); }

int HomeScreenModel::mode() const { return static_cast<int>(settings().mode); }

bool HomeScreenModel::modeSelectable() const { return home::modeSelectable(tunnelState()); }

QString HomeScreenModel::modeDescription() const {
  const connection::TunnelSettings current = settings();
  return text(home::modeDescription(current.mode, current.killSwitch));
}

bool HomeScreenModel::bonusBannerShown() const {
  AppState* state = appState();
  const connection::ConfigStore* store = configs();
  if (state == nullptr) return false;
  return home::bonusBannerShown(state->record().account(), currentEntitlement(),
                                store ? store->serverNow() : std::chrono::system_clock::now());
}

// ---- what the page does

void HomeScreenModel::toggle() {
  if (!buttonEnabled() || tunnel() == nullptr) return;
  // The outcome shows as the tunnel's state; nothing is left to report here.
  runtime::startDetached(tunnel()->toggle());
}

void HomeScreenModel::retry() {
  if (tunnel() == nullptr) return;
  runtime::startDetached(tunnel()->connect());
}

void HomeScreenModel::claimFreeTime() {
  AppState* state = appState();
  if (state == nullptr) return;
  account::AccountRecord& record = state->record();
  if (claimAction_.busy()) return;
  const auto offer = record.freeTimeInfo();
  claimedMinutes_ = offer ? offer->minutes : 0;
  claimAction_.run([&record] { return record.claimFreeTime(); });
}

void HomeScreenModel::openWebsite() {
  AppState* state = appState();
  if (state == nullptr) return;
  openUrl_(QUrl(text(state->record().topUpLink())));
}

void HomeScreenModel::runStep(int step) {
  switch (step) {
    case Retry: retry(); return;
    case ClaimFree: claimFreeTime(); return;
    case OpenWebsite: openWebsite(); return;
    case ContactSupport: contactSupport(); return;
    default: return;  // the clock and the system settings have nothing to open here
  }
}

void HomeScreenModel::selectMode(int mode) {
  if (mode != Rule && mode != Global) return;
  if (!modeSelectable() || !services() || !services()->preferences()) return;
  // The same mode again would only interrupt a running tunnel.
  if (mode == this->mode()) return;
  const auto chosen = static_cast<connection::TunnelMode>(mode);
  if (!services()->preferences()->setText(connection::settings_keys::mode,
                                          std::string(connection::tunnelModeName(chosen)))) {
    // The choice still holds for this run.
    diagnostics::EventLog::instance().add("ui", "mode not saved");
  }
  notifyChanges();
  if (tunnel()) runtime::startDetached(tunnel()->reload());
}

void HomeScreenModel::dismissAnnouncement() {
  const account::Announcement* shown = shownAnnouncement();
  if (shown == nullptr) return;
  dismissedAnnouncements_.insert(shown->id);
  notifyChanges();
}

void HomeScreenModel::refresh() {
  if (refreshing_ || !services()) return;
  refreshing_ = true;
  notifyChanges();
  const auto left = std::make_shared<int>(0);
  const QPointer<HomeScreenModel> self(this);
  const auto finishOne = [self, left] {
    if (--*left > 0 || !self) return;
    self->refreshing_ = false;
    self->notifyChanges();
    emit self->refreshFinished();
  };
  *left = (appState() ? 1 : 0) + (configs() ? 1 : 0) + 1;
  if (appState()) runThen(appState()->record().refreshAccount(), finishOne);
  if (configs()) runThen(configs()->refreshConfiguration(true), finishOne);
  finishOne();  // the count's own share: ends the gesture when there was nothing to refresh
}

void HomeScreenModel::raiseExpiryReminder() {
  const connection::TunnelController* controller = tunnel();
  if (controller == nullptr || !controller->expiryReminder()) return;
  AppState* state = appState();
  emit expiryReminderRaised(text(home::expiryReminderText(currentEntitlement().isTrial, *controller->expiryReminder())),
                            state != nullptr && state->record().effectiveCapabilities().purchaseUi);
}

}  // namespace orbiq::shell

#include "client/shell/screens/main_shell_model.h"

#include "client/account/account_record.h"
#include "client/account/api_request_rules.h"
#include "client/account/authentication_flow.h"
#include "client/account/registration_texts.h"
#include "client/account/sign_in_state.h"
#include "client/shell/app_state.h"
#include "client/runtime/detached.h"
#include "client/support/chat_service.h"
#include "client/updates/update_service.h"

#include <QVariantMap>

namespace orbiq::shell {

MainShellModel::MainShellModel(QObject* parent) : AppStateViewModel(parent) {
  connect(this, &AppStateViewModel::appStateChanged, this, &MainShellModel::changed);
  // A failed acceptance says why and asks again on the next look at the shell.
  connect(&acceptTermsAction_, &ScreenAction::failed, this, [this] {
    termsAsked_ = false;
    emit changed();
  });
  connect(&acceptTermsAction_, &ScreenAction::notice, this, &MainShellModel::notice);
  connect(&acceptTermsAction_, &ScreenAction::succeeded, this, &MainShellModel::changed);
}

void MainShellModel::attached(AppState& appState) {
  connect(&appState, &AppState::accountChanged, this, &MainShellModel::changed);
  connect(&appState, &AppState::pendingChanged, this, &MainShellModel::changed);
}

std::vector<ShellTab> MainShellModel::visibleTabs() const {
  return shellTabs(state() && state()->record().effectiveCapabilities().purchaseUi);
}

QVariantList MainShellModel::tabs() const {
  QVariantList list;
  for (const ShellTab tab : visibleTabs()) {
    list.append(QVariantMap{{QStringLiteral("tab"), static_cast<int>(tab)},
                            {QStringLiteral("label"), QString::fromUtf8(shellTabLabel(tab).data(),
                                                                         static_cast<qsizetype>(shellTabLabel(tab).size()))},
                            {QStringLiteral("name"), QString::fromStdString(shellTabText(tab))}});
  }
  return list;
}

int MainShellModel::currentTab() const { return static_cast<int>(visibleTab(selected_, visibleTabs())); }

QString MainShellModel::siteName() const {
  return QString::fromStdString(account::displayName(state() ? state()->record().publicConfig() : std::nullopt));
}

QString MainShellModel::versionLineText() const { return QString::fromStdString(versionLine(account::clientVersion)); }

QString MainShellModel::supportBadge() const { return QString::fromStdString(badgeText(unread_).value_or("")); }

bool MainShellModel::termsUpdateDue() const {
  if (termsAsked_ || state() == nullptr) return false;
  const auto& user = state()->signIn().pendingUser();
  return user && user->needsTerms;
}

QString MainShellModel::termsLink() const {
  return state() ? QString::fromStdString(state()->record().siteLink("/terms")) : QString();
}

void MainShellModel::selectTab(int tab) {
  if (tab < static_cast<int>(ShellTab::home) || tab > static_cast<int>(ShellTab::me)) return;
  selected_ = static_cast<ShellTab>(tab);
  emit changed();
}

QObject* MainShellModel::chatObject() const { return chat_.data(); }

void MainShellModel::setChat(QObject* chat) {
  auto* service = qobject_cast<support::ChatService*>(chat);
  if (service == chat_) return;
  if (chat_) disconnect(chat_, nullptr, this, nullptr);
  chat_ = service;
  if (service != nullptr) {
    connect(service, &support::ChatService::changed, this, [this, service] { setUnreadCount(service->unread()); });
    setUnreadCount(service->unread());
  }
  emit changed();
}

QObject* MainShellModel::updatesObject() const { return updates_.data(); }

void MainShellModel::setUpdates(QObject* updates) {
  auto* service = qobject_cast<updates::UpdateService*>(updates);
  if (service == updates_) return;
  if (updates_) disconnect(updates_, nullptr, this, nullptr);
  updates_ = service;
  if (service != nullptr) connect(service, &updates::UpdateService::changed, this, &MainShellModel::changed);
  emit changed();
}

bool MainShellModel::updateBlocking() const {
  const auto* service = qobject_cast<const updates::UpdateService*>(updates_.data());
  return service != nullptr && service->updateRequired() && !service->release().has_value();
}

namespace {

QCoro::Task<void> firstShow(QPointer<MainShellModel> shell, QPointer<support::ChatService> chat,
                            QPointer<updates::UpdateService> updates) {
  if (chat) {
    chat->start();
    try {
      co_await chat->reload();
    } catch (const std::exception&) {
      // The chat screen shows its own failures; here only the count matters.
    }
  }
  if (updates) {
    std::optional<updates::VerifiedRelease> release;
    try {
      release = co_await updates->checkForRelease();
    } catch (const std::exception&) {
      // A quiet check: only a release found is shown, never an error.
    }
    if (shell && release) emit shell->updateOffered();
  }
}

}  // namespace

void MainShellModel::shown() {
  if (shown_) return;
  shown_ = true;
  runtime::startDetached(firstShow(QPointer<MainShellModel>(this), qobject_cast<support::ChatService*>(chat_.data()),
                                   qobject_cast<updates::UpdateService*>(updates_.data())));
}

void MainShellModel::setUnreadCount(qint64 count) {
  if (count == unread_) return;
  unread_ = count;
  emit changed();
}

void MainShellModel::acceptTerms() {
  if (state() == nullptr) return;
  termsAsked_ = true;
  emit changed();
  account::AuthenticationFlow& flow = state()->authentication();
  acceptTermsAction_.run([&flow] { return flow.acceptTerms(); });
}

}  // namespace orbiq::shell

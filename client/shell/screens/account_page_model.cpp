#include "client/shell/screens/account_page_model.h"

#include "client/account/account_page_rules.h"
#include "client/account/account_record.h"
#include "client/account/api_request_rules.h"
#include "client/account/authentication_flow.h"
#include "client/account/sign_in_state.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/fact_rows.h"
#include "client/shell/shell_rules.h"
#include "client/support/chat_service.h"

namespace orbiq::shell {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

AccountPageModel::AccountPageModel(QObject* parent) : ServicesViewModel(parent) {
  connect(this, &ServicesViewModel::servicesChanged, this, &AccountPageModel::changed);
  connect(&refreshAction_, &ScreenAction::notice, this, &AccountPageModel::notice);
  connect(&signOutAction_, &ScreenAction::notice, this, &AccountPageModel::notice);
}

void AccountPageModel::attached(ScreenServices& parts) {
  if (AppState* state = parts.appState()) {
    connect(state, &AppState::accountChanged, this, &AccountPageModel::changed);
    connect(state, &AppState::pendingChanged, this, &AccountPageModel::changed);
  }
  if (support::ChatService* chat = parts.chat()) {
    connect(chat, &support::ChatService::changed, this, &AccountPageModel::changed);
  }
}

AppState* AccountPageModel::appState() const { return services() ? services()->appState() : nullptr; }

const std::string* AccountPageModel::userEmail() const {
  if (appState() == nullptr) return nullptr;
  const auto& user = appState()->signIn().pendingUser();
  return user ? &user->email : nullptr;
}

QString AccountPageModel::badgeLetter() const {
  const std::string* address = userEmail();
  return text(account::identityBadgeLetter(address ? *address : std::string()));
}

QString AccountPageModel::email() const {
  const std::string* address = userEmail();
  return address ? text(*address) : QString();
}

QString AccountPageModel::userNumberLine() const {
  if (appState() == nullptr) return {};
  const auto& user = appState()->signIn().pendingUser();
  return user ? text(account::userNumberLine(user->shortNumber)) : QString();
}

QVariantList AccountPageModel::facts() const {
  if (appState() == nullptr) return {};
  const account::AccountRecord& record = appState()->record();
  std::optional<std::int64_t> balance;
  if (record.effectiveCapabilities().purchaseUi && record.account()) balance = record.account()->wallet.spendable();
  return factRowList(account::entitlementFacts(record.effectiveEntitlement(), record.now(), balance));
}

bool AccountPageModel::inviteVisible() const {
  return appState() != nullptr && appState()->record().account() && appState()->record().account()->invitation;
}

QString AccountPageModel::inviteCode() const {
  return inviteVisible() ? text(appState()->record().account()->invitation->code) : QString();
}

bool AccountPageModel::inviteLinkVisible() const {
  return inviteVisible() && !appState()->record().account()->invitation->link.empty();
}

QString AccountPageModel::supportBadge() const {
  const support::ChatService* chat = services() ? services()->chat() : nullptr;
  return text(badgeText(chat ? chat->unread() : 0).value_or(""));
}

QString AccountPageModel::versionText() const { return text(versionLine(account::clientVersion)); }

void AccountPageModel::refresh() {
  if (appState() == nullptr) return;
  account::AccountRecord& record = appState()->record();
  // The message goes to a notice, not under a button.
  refreshAction_.run([&record] { return record.refreshAccount(); }, [](std::exception_ptr) { return false; });
}

void AccountPageModel::signOut() {
  if (appState() == nullptr) return;
  account::AuthenticationFlow& flow = appState()->authentication();
  signOutAction_.run([&flow] { return flow.signOut(); }, [](std::exception_ptr) { return false; });
}

void AccountPageModel::copyInviteCode() {
  if (!inviteVisible()) return;
  clipboard_(inviteCode());
  emit notice(QStringLiteral("邀请码已复制"), false);
}

void AccountPageModel::copyInviteLink() {
  if (!inviteLinkVisible()) return;
  clipboard_(text(appState()->record().account()->invitation->link));
  emit notice(QStringLiteral("邀请链接已复制"), false);
}

}  // namespace orbiq::shell

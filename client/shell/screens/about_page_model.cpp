#include "client/shell/screens/about_page_model.h"

#include "client/account/account_record.h"
#include "client/account/api_request_rules.h"
#include "client/shell/about_rules.h"
#include "client/shell/app_state.h"

namespace orbiq::shell {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

AboutPageModel::AboutPageModel(QObject* parent) : ServicesViewModel(parent) {}

void AboutPageModel::attached(ScreenServices& parts) {
  // The account record tells of new public configurations and brand hosts alike.
  if (AppState* state = parts.appState()) connect(state, &AppState::accountChanged, this, &AboutPageModel::changed);
  emit changed();
}

AppState* AboutPageModel::appState() const { return services() ? services()->appState() : nullptr; }

QString AboutPageModel::versionText() const { return text(aboutVersionText(account::clientVersion)); }

QString AboutPageModel::supportAddress() const {
  AppState* state = appState();
  return text(shell::supportAddress(state ? state->record().publicConfig() : std::nullopt));
}

QString AboutPageModel::siteLink(const char* path) const {
  AppState* state = appState();
  return state ? text(state->record().siteLink(path)) : QString();
}

QString AboutPageModel::termsLink() const { return siteLink("/terms"); }

QString AboutPageModel::privacyLink() const { return siteLink("/privacy"); }

QString AboutPageModel::engineSourceLink() const { return text(engineSourceAddress); }

void AboutPageModel::copySupportAddress() {
  const QString address = supportAddress();
  if (address.isEmpty()) return;
  clipboard_(address);
  emit notice(QStringLiteral("邮箱已复制"), false);
}

void AboutPageModel::open(const QString& address) {
  if (const std::optional<QString> failure = openInBrowser(openUrl_, address)) emit notice(*failure, true);
}

void AboutPageModel::openTerms() { open(termsLink()); }

void AboutPageModel::openPrivacy() { open(privacyLink()); }

void AboutPageModel::openEngineSource() { open(engineSourceLink()); }

}  // namespace orbiq::shell

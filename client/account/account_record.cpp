#include "client/account/account_record.h"

#include "client/account/api_exception.h"
#include "client/account/api_request_rules.h"
#include "client/account/brand_host_list.h"
#include "client/account/control_plane_api.h"
#include "client/account/sign_in_state.h"
#include "client/diagnostics/event_log.h"
#include "client/storage/preferences_store.h"

#include <utility>

namespace orbiq::account {

namespace {

constexpr const char* capabilitiesKey = "capabilities";

void logLine(std::string_view category, const std::string& line) {
  diagnostics::EventLog::instance().add(category, line);
}

}  // namespace

AccountRecord::AccountRecord(ControlPlaneApi& api, SignInState& signIn, storage::PreferencesStore& preferences,
                             const BrandHostList& hosts, QObject* parent)
    : QObject(parent), api_(api), signIn_(signIn), preferences_(preferences), hosts_(hosts) {}

void AccountRecord::setOffline(bool offline) {
  if (offline == offline_) return;
  offline_ = offline;
  emit changed();
}

TimePoint AccountRecord::now() const {
  return collaborators_.configuration != nullptr ? collaborators_.configuration->serverNow()
                                                 : std::chrono::system_clock::now();
}

Entitlement AccountRecord::effectiveEntitlement() const {
  const auto configured = collaborators_.configuration != nullptr ? collaborators_.configuration->entitlement()
                                                                  : std::optional<Entitlement>();
  return account::effectiveEntitlement(account_, configured);
}

bool AccountRecord::entitlementUsable() const { return isUsable(effectiveEntitlement(), now()); }

std::string AccountRecord::entitlementStatusText() const { return statusText(effectiveEntitlement(), now()); }

Capabilities AccountRecord::effectiveCapabilities() const {
  return account::effectiveCapabilities(publicConfig_, account_, preferences_.json(capabilitiesKey));
}

bool AccountRecord::onlineTopUpOffered() const {
  return account::onlineTopUpOffered(effectiveCapabilities(), publicConfig_);
}

std::optional<FreeTime> AccountRecord::freeTimeInfo() const { return account::freeTimeInfo(publicConfig_, account_); }

std::string AccountRecord::topUpLink() const { return siteLink("/app/recharge"); }

std::string AccountRecord::siteLink(std::string_view path) const { return resolveLink(path, hosts_); }

QCoro::Task<void> AccountRecord::loadPublicConfig() {
  try {
    PublicConfig config = co_await api_.publicConfig();
    if (collaborators_.updates != nullptr) collaborators_.updates->setMinimumVersion(config.minVersion);
    if (!preferences_.setJson(capabilitiesKey, toJson(config.capabilities))) {
      logLine("app", "capabilities not saved");
    }
    publicConfig_ = std::move(config);
    emit changed();
  } catch (const ApiException& error) {
    logLine("app", "public config failed: " + error.code());
  }
}

QCoro::Task<void> AccountRecord::refreshAccount() {
  std::optional<ApiException> failure;
  try {
    AccountDocument account = co_await api_.account();
    adoptAccount(std::move(account));
    if (collaborators_.tunnel != nullptr) collaborators_.tunnel->accountRefreshed(*account_);
    co_return;
  } catch (const ApiException& error) {
    failure = error;
  }
  if (collaborators_.tunnel != nullptr) collaborators_.tunnel->accountRefreshFailed(*failure);
  if (failure->code() == "email_unverified") {
    bool sessionEnded = false;
    try {
      const std::optional<UserRecord> user = co_await api_.currentUser();
      signIn_.setPendingUser(user);
      signIn_.setPendingEmail(user ? std::optional(user->email) : std::nullopt);
    } catch (const ApiException& error) {
      // The stage still moves: the verification screen offers a fresh sign-in.
      logLine("app", "current user failed: " + error.code());
      sessionEnded = error.code() == "no_session";  // signed out meanwhile: the sign-in screen stays
    }
    if (!sessionEnded) signIn_.setStage(AuthStage::needsVerify);
  }
  throw *failure;
}

QCoro::Task<void> AccountRecord::claimFreeTime() {
  co_await api_.claimFreeTime(newIdempotencyKey());
  co_await refreshAccount();
  if (collaborators_.configuration != nullptr) co_await collaborators_.configuration->refreshConfiguration(true);
}

void AccountRecord::adoptAccount(AccountDocument account) {
  account_ = std::move(account);
  signIn_.setPendingUser(account_->user);
  const bool wasOffline = std::exchange(offline_, false);
  emit changed();
  if (wasOffline) emit cameOnline();
}

void AccountRecord::forgetAccount() {
  account_.reset();
  emit changed();
}

}  // namespace orbiq::account

#pragma once

#include "client/account/account_collaborators.h"
#include "client/account/account_records.h"
#include "client/account/entitlement_rules.h"

#include <QObject>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::storage {
class PreferencesStore;
}

namespace orbiq::account {

class BrandHostList;
class ControlPlaneApi;
class SignInState;

// What the client knows about the service and the signed-in account: the
// public configuration, the account document, the offline flag, and the rules
// screens read from them. UI thread only.
class AccountRecord : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<TimePoint()>;

  AccountRecord(ControlPlaneApi& api, SignInState& signIn, storage::PreferencesStore& preferences,
                const BrandHostList& hosts, QObject* parent = nullptr);

  void setCollaborators(AccountCollaborators collaborators) { collaborators_ = collaborators; }

  const std::optional<PublicConfig>& publicConfig() const { return publicConfig_; }
  const std::optional<AccountDocument>& account() const { return account_; }
  bool offline() const { return offline_; }
  void setOffline(bool offline);

  // The server-corrected time: the configuration store's when it is wired.
  TimePoint now() const;
  Entitlement effectiveEntitlement() const;
  bool entitlementUsable() const;
  std::string entitlementStatusText() const;
  Capabilities effectiveCapabilities() const;
  bool onlineTopUpOffered() const;
  std::optional<FreeTime> freeTimeInfo() const;
  // "https://" + the first candidate host + "/app/recharge".
  std::string topUpLink() const;
  // "https://" + the first candidate host + the path ("/terms", "/privacy").
  std::string siteLink(std::string_view path) const;

  // Fetches and keeps the public configuration; a failure is logged and the previous one stays.
  QCoro::Task<void> loadPublicConfig();
  // Fetches "/me" and keeps it; raises every failure after the tunnel has seen
  // it ("email_unverified" moves the stage to needsVerify first).
  QCoro::Task<void> refreshAccount();
  // Claims today's free time, then refreshes the account and the configuration (forced).
  QCoro::Task<void> claimFreeTime();
  // Keeps an account document read elsewhere (the tunnel's own refresh while connected).
  void adoptAccount(AccountDocument account);
  // Forgets the account document (signing out).
  void forgetAccount();
  // The brand hosts changed order or members: the links built on them follow.
  void noteHostsChanged() { emit changed(); }

 signals:
  void changed();
  // An account document arrived while the offline flag was set: the control
  // plane answers again (emitted after changed()).
  void cameOnline();

 private:
  ControlPlaneApi& api_;
  SignInState& signIn_;
  storage::PreferencesStore& preferences_;
  const BrandHostList& hosts_;
  AccountCollaborators collaborators_;
  std::optional<PublicConfig> publicConfig_;
  std::optional<AccountDocument> account_;
  bool offline_ = false;
};

}  // namespace orbiq::account

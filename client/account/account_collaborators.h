#pragma once

#include "client/account/account_records.h"

#include <QCoroTask>

#include <optional>
#include <string>

namespace orbiq::account {

class ApiException;

// What the account side needs from services built around it. Each is
// implemented by the service named beside it; the account side never owns them.

// The tunnel controller.
class TunnelAccess {
 public:
  virtual ~TunnelAccess() = default;
  virtual bool isConnected() const = 0;
  // Takes the tunnel down and leaves the helper disarmed, whatever the state
  // (a tunnel failed under the kill switch keeps blocking until then).
  virtual QCoro::Task<void> disconnectAndWait() = 0;
  // Every account document and every failed account refresh.
  virtual void accountRefreshed(const AccountDocument& account) = 0;
  virtual void accountRefreshFailed(const ApiException& error) = 0;
};

// The client configuration store.
class ConfigurationAccess {
 public:
  virtual ~ConfigurationAccess() = default;
  // Its errors are the caller's to ignore or show.
  virtual QCoro::Task<void> refreshConfiguration(bool forced) = 0;
  virtual void startRefreshTimer() = 0;
  // Forgets the configuration and deletes its cache: part of signing out.
  virtual void clear() = 0;
  // Local time plus the measured clock skew.
  virtual TimePoint serverNow() const = 0;
  // The entitlement the configuration carries, when one is loaded.
  virtual std::optional<Entitlement> entitlement() const = 0;
};

// The support chat.
class ChatAccess {
 public:
  virtual ~ChatAccess() = default;
  // Stops its stream and timers and forgets its messages and unread count.
  virtual void reset() = 0;
};

// The release manifest check.
class UpdateAccess {
 public:
  virtual ~UpdateAccess() = default;
  virtual void setMinimumVersion(std::optional<std::string> version) = 0;
  virtual QCoro::Task<void> check() = 0;
};

// The collaborators as wired at start-up; absent ones are skipped.
struct AccountCollaborators {
  TunnelAccess* tunnel = nullptr;
  ConfigurationAccess* configuration = nullptr;
  ChatAccess* chat = nullptr;
  UpdateAccess* updates = nullptr;
};

}  // namespace orbiq::account

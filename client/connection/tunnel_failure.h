#pragma once

#include "client/account/account_records.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::connection {

enum class FailureKind {
  permissionDenied,
  noEntitlement,
  expired,
  exhausted,
  disabled,
  clockSkew,
  noNodes,
  configExpired,
  configUnavailable,
  helperUnavailable,
  engineFailed,
  network,
};

// The buttons a failure card offers, in the order it offers them.
enum class NextStep { retry, claimFree, openWebsite, contactSupport, fixClock, openSystemSettings };

struct TunnelFailure {
  FailureKind kind = FailureKind::engineFailed;
  std::optional<std::string> detail;
  bool operator==(const TunnelFailure&) const = default;
};

// "expired", "engineFailed", ... as the log names them.
std::string_view failureKindName(FailureKind kind);
// The Chinese text the failure card shows.
std::string failureMessage(const TunnelFailure& failure);
std::vector<NextStep> nextSteps(FailureKind kind);

// A failure the build-and-start steps raise with its kind already decided.
class TunnelFailureError : public std::runtime_error {
 public:
  explicit TunnelFailureError(TunnelFailure failure);
  const TunnelFailure& failure() const { return failure_; }

 private:
  TunnelFailure failure_;
};

// Whether the entitlement allows a tunnel at "now" (the server-corrected
// time): none when allowed, else the failure to end with.
std::optional<TunnelFailure> entitlementGate(const account::Entitlement& entitlement,
                                             std::chrono::system_clock::time_point now);

// The failure any error of a tunnel operation ends in; `clockSkewed` when the
// configuration store measured more than 30 s of skew.
TunnelFailure mapFailure(std::exception_ptr error, bool clockSkewed);

}  // namespace orbiq::connection

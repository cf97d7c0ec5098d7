#include "client/connection/tunnel_failure.h"

#include "client/account/api_exception.h"
#include "client/connection/helper_records.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

using namespace std::chrono_literals;
using account::EntitlementState;

TEST(TunnelFailure, MessagesAndNextSteps) {
  EXPECT_EQ(failureMessage({FailureKind::engineFailed, std::nullopt}), "连接组件启动失败，请重试");
  EXPECT_EQ(failureMessage({FailureKind::engineFailed, "engine_failed"}), "连接组件启动失败，请重试");
  EXPECT_EQ(failureMessage({FailureKind::engineFailed, "tun_failed"}), "连接组件启动失败，请重试");
  EXPECT_EQ(failureMessage({FailureKind::engineFailed, "helper_unavailable"}), "连接组件启动失败：helper_unavailable");
  EXPECT_EQ(failureMessage({FailureKind::expired, std::nullopt}), "套餐已到期，连接已断开");
  using enum NextStep;
  EXPECT_EQ(nextSteps(FailureKind::permissionDenied), (std::vector{retry, openSystemSettings}));
  EXPECT_EQ(nextSteps(FailureKind::noEntitlement), (std::vector{claimFree, openWebsite, contactSupport}));
  EXPECT_EQ(nextSteps(FailureKind::exhausted), (std::vector{openWebsite, contactSupport}));
  EXPECT_EQ(nextSteps(FailureKind::disabled), (std::vector{contactSupport}));
  EXPECT_EQ(nextSteps(FailureKind::clockSkew), (std::vector{fixClock, retry}));
  EXPECT_EQ(nextSteps(FailureKind::network), (std::vector{retry, contactSupport}));
}

TEST(TunnelFailure, EntitlementGate) {
  const auto now = std::chrono::system_clock::now();
  const auto entitlement = [](EntitlementState state, auto change) {
    account::Entitlement value;
    value.state = state;
    change(value);
    return value;
  };
  const auto same = [](account::Entitlement&) {};
  struct Case {
    const char* name;
    account::Entitlement entitlement;
    std::optional<FailureKind> refused;
  } cases[] = {
      {"none", entitlement(EntitlementState::none, same), FailureKind::noEntitlement},
      {"expired", entitlement(EntitlementState::expired, same), FailureKind::expired},
      {"exhausted", entitlement(EntitlementState::exhausted, same), FailureKind::exhausted},
      {"disabled", entitlement(EntitlementState::disabled, same), FailureKind::disabled},
      {"active", entitlement(EntitlementState::active, same), std::nullopt},
      {"active, past its expiry", entitlement(EntitlementState::active, [&](auto& e) { e.expiresAt = now; }),
       FailureKind::expired},
      {"active, expiring later", entitlement(EntitlementState::active, [&](auto& e) { e.expiresAt = now + 1s; }),
       std::nullopt},
      {"no limit", entitlement(EntitlementState::active, [](auto& e) { e.trafficUsed = 1 << 30; }), std::nullopt},
      {"100 of 100 used", entitlement(EntitlementState::active, [](auto& e) { e.trafficTotal = e.trafficUsed = 100; }),
       FailureKind::exhausted},
  };
  for (const auto& [name, value, refused] : cases) {
    const auto failure = entitlementGate(value, now);
    EXPECT_EQ(failure ? std::optional(failure->kind) : std::nullopt, refused) << name;
  }
}

TEST(TunnelFailure, MapFailure) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool skewed;
    TunnelFailure expected;
  } cases[] = {
      {"raised by build and start", std::make_exception_ptr(TunnelFailureError({FailureKind::noNodes, std::nullopt})),
       true, {FailureKind::noNodes, std::nullopt}},
      {"permission", std::make_exception_ptr(TunnelException("revoked")), true,
       {FailureKind::permissionDenied, std::nullopt}},
      {"helper missing", std::make_exception_ptr(TunnelException("helper_unavailable", "pipe 2")), true,
       {FailureKind::helperUnavailable, "helper_unavailable"}},
      {"binary mismatch", std::make_exception_ptr(TunnelException("binary_mismatch")), false,
       {FailureKind::helperUnavailable, "binary_mismatch"}},
      {"engine with detail", std::make_exception_ptr(TunnelException("engine_failed", "  nodes  ")), false,
       {FailureKind::engineFailed, "nodes"}},
      {"engine without detail", std::make_exception_ptr(TunnelException("tun_failed", " ")), false,
       {FailureKind::engineFailed, "tun_failed"}},
      {"engine while skewed", std::make_exception_ptr(TunnelException("engine_failed", "x")), true,
       {FailureKind::clockSkew, std::nullopt}},
      {"network", std::make_exception_ptr(account::networkFailure()), true, {FailureKind::network, std::nullopt}},
      {"tls", std::make_exception_ptr(account::tlsFailure()), false, {FailureKind::network, std::nullopt}},
      {"another API error", std::make_exception_ptr(account::ApiException(500, "internal", "x")), false,
       {FailureKind::engineFailed, std::nullopt}},
      {"anything else, skewed", std::make_exception_ptr(std::runtime_error("x")), true,
       {FailureKind::clockSkew, std::nullopt}},
  };
  for (const auto& [name, error, skewed, expected] : cases) {
    EXPECT_EQ(mapFailure(error, skewed), expected) << name;
  }
}

}  // namespace
}  // namespace orbiq::connection

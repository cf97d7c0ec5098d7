#include "client/connection/tunnel_failure.h"

#include "client/account/api_exception.h"
#include "client/connection/helper_records.h"
#include "common/text.h"

namespace orbiq::connection {

std::string_view failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::permissionDenied: return "permissionDenied";
    case FailureKind::noEntitlement: return "noEntitlement";
    case FailureKind::expired: return "expired";
    case FailureKind::exhausted: return "exhausted";
    case FailureKind::disabled: return "disabled";
    case FailureKind::clockSkew: return "clockSkew";
    case FailureKind::noNodes: return "noNodes";
    case FailureKind::configExpired: return "configExpired";
    case FailureKind::configUnavailable: return "configUnavailable";
    case FailureKind::helperUnavailable: return "helperUnavailable";
    case FailureKind::engineFailed: return "engineFailed";
    case FailureKind::network: return "network";
  }
  return "engineFailed";
}

std::string failureMessage(const TunnelFailure& failure) {
  switch (failure.kind) {
    case FailureKind::permissionDenied: return "未获得 VPN 权限，请在系统弹窗中允许后重试";
    case FailureKind::noEntitlement: return "当前没有可用的套餐或时长";
    case FailureKind::expired: return "套餐已到期，连接已断开";
    case FailureKind::exhausted: return "本周期流量已用完，连接已断开";
    case FailureKind::disabled: return "账号已停用，连接已断开";
    case FailureKind::clockSkew: return "系统时间不准确，请校准系统时间后重试";
    case FailureKind::noNodes: return "暂无可用节点";
    case FailureKind::configExpired: return "节点配置已过期，请检查网络后重试";
    case FailureKind::configUnavailable: return "无法获取节点配置，请检查网络后重试";
    case FailureKind::helperUnavailable: return "网络组件未运行，请重新安装或以管理员身份修复";
    case FailureKind::engineFailed: {
      const std::string detail = failure.detail.value_or("");
      if (detail.empty() || detail == "engine_failed" || detail == "tun_failed") return "连接组件启动失败，请重试";
      return "连接组件启动失败：" + detail;
    }
    case FailureKind::network: return "网络连接失败，请检查网络后重试";
  }
  return "连接组件启动失败，请重试";
}

std::vector<NextStep> nextSteps(FailureKind kind) {
  using enum NextStep;
  switch (kind) {
    case FailureKind::permissionDenied: return {retry, openSystemSettings};
    case FailureKind::noEntitlement:
    case FailureKind::expired: return {claimFree, openWebsite, contactSupport};
    case FailureKind::exhausted: return {openWebsite, contactSupport};
    case FailureKind::disabled: return {contactSupport};
    case FailureKind::clockSkew: return {fixClock, retry};
    case FailureKind::noNodes:
    case FailureKind::configExpired:
    case FailureKind::configUnavailable:
    case FailureKind::helperUnavailable:
    case FailureKind::engineFailed:
    case FailureKind::network: return {retry, contactSupport};
  }
  return {retry, contactSupport};
}

TunnelFailureError::TunnelFailureError(TunnelFailure failure)
    : std::runtime_error(std::string(failureKindName(failure.kind)) +
                         (failure.detail ? ": " + *failure.detail : std::string())),
      failure_(std::move(failure)) {}

std::optional<TunnelFailure> entitlementGate(const account::Entitlement& entitlement,
                                             std::chrono::system_clock::time_point now) {
  using account::EntitlementState;
  switch (entitlement.state) {
    case EntitlementState::none: return TunnelFailure{FailureKind::noEntitlement, std::nullopt};
    case EntitlementState::expired: return TunnelFailure{FailureKind::expired, std::nullopt};
    case EntitlementState::exhausted: return TunnelFailure{FailureKind::exhausted, std::nullopt};
    case EntitlementState::disabled: return TunnelFailure{FailureKind::disabled, std::nullopt};
    case EntitlementState::active: break;
  }
  if (entitlement.expiresAt && !(now < *entitlement.expiresAt)) return TunnelFailure{FailureKind::expired, std::nullopt};
  if (entitlement.trafficTotal >= 1 && entitlement.trafficUsed >= entitlement.trafficTotal) {
    return TunnelFailure{FailureKind::exhausted, std::nullopt};
  }
  return std::nullopt;
}

TunnelFailure mapFailure(std::exception_ptr error, bool clockSkewed) {
  try {
    std::rethrow_exception(error);
  } catch (const TunnelFailureError& failure) {
    return failure.failure();
  } catch (const TunnelException& tunnel) {
    if (tunnel.code() == "permission_denied" || tunnel.code() == "revoked") {
      return TunnelFailure{FailureKind::permissionDenied, std::nullopt};
    }
    if (tunnel.code() == "helper_unavailable" || tunnel.code() == "binary_mismatch") {
      return TunnelFailure{FailureKind::helperUnavailable, tunnel.code()};
    }
    if (clockSkewed) return TunnelFailure{FailureKind::clockSkew, std::nullopt};
    const std::string detail(trimSpace(tunnel.detail().value_or("")));
    return TunnelFailure{FailureKind::engineFailed, detail.empty() ? tunnel.code() : detail};
  } catch (const account::ApiException& api) {
    if (api.isNetworkError()) return TunnelFailure{FailureKind::network, std::nullopt};
  } catch (...) {
  }
  if (clockSkewed) return TunnelFailure{FailureKind::clockSkew, std::nullopt};
  return TunnelFailure{FailureKind::engineFailed, std::nullopt};
}

}  // namespace orbiq::connection

#include "client/account/entitlement_rules.h"

#include <algorithm>

namespace orbiq::account {

bool isUsable(const Entitlement& entitlement, TimePoint now) {
  if (entitlement.state != EntitlementState::active) return false;
  if (entitlement.expiresAt && !(now < *entitlement.expiresAt)) return false;
  return entitlement.trafficTotal <= 0 || entitlement.trafficUsed < entitlement.trafficTotal;
}

std::int64_t remainingTraffic(const Entitlement& entitlement) {
  constexpr std::uint64_t ceiling = std::uint64_t(1) << 62;
  if (entitlement.trafficTotal <= entitlement.trafficUsed) return 0;
  // Total is above used, so the difference fits in 64 unsigned bits even when used is negative.
  const std::uint64_t remaining =
      static_cast<std::uint64_t>(entitlement.trafficTotal) - static_cast<std::uint64_t>(entitlement.trafficUsed);
  return static_cast<std::int64_t>(std::min(remaining, ceiling));
}

std::string statusText(const Entitlement& entitlement, TimePoint now) {
  if (isUsable(entitlement, now)) return "正常";
  switch (entitlement.state) {
    case EntitlementState::none:
      return "无可用权益";
    case EntitlementState::active:
    case EntitlementState::expired:
      return "已到期";
    case EntitlementState::exhausted:
      return "流量已用完";
    case EntitlementState::disabled:
      return "已停用";
  }
  return "无可用权益";
}

Entitlement effectiveEntitlement(const std::optional<AccountDocument>& account,
                                 const std::optional<Entitlement>& fromClientConfig) {
  if (account) return account->entitlement;
  if (fromClientConfig) return *fromClientConfig;
  return Entitlement{};
}

Capabilities effectiveCapabilities(const std::optional<PublicConfig>& publicConfig,
                                   const std::optional<AccountDocument>& account,
                                   const std::optional<nlohmann::json>& saved) {
  if (publicConfig && account) {
    return Capabilities{publicConfig->capabilities.purchaseUi && account->capabilities.purchaseUi,
                        publicConfig->capabilities.topUpLink && account->capabilities.topUpLink};
  }
  if (publicConfig) return publicConfig->capabilities;
  if (account) return account->capabilities;
  if (saved && saved->is_object()) return parseCapabilities(*saved);
  return Capabilities{};
}

bool onlineTopUpOffered(const Capabilities& effective, const std::optional<PublicConfig>& publicConfig) {
  return effective.topUpLink && publicConfig && publicConfig->paymentAvailable;
}

std::optional<FreeTime> freeTimeInfo(const std::optional<PublicConfig>& publicConfig,
                                     const std::optional<AccountDocument>& account) {
  if (account) return account->free;
  if (publicConfig) return publicConfig->free;
  return std::nullopt;
}

}  // namespace orbiq::account

#include "tools/control_plane/entitlement_rules.h"

namespace orbiq::control_plane {

namespace {

bool expiredAt(const EntitlementRow& entitlement, Instant now) {
  return entitlement.expiresAt && *entitlement.expiresAt <= now;
}

}  // namespace

std::string_view stateName(EntitlementState state) {
  // In the order of the enum.
  constexpr std::string_view names[] = {"none", "active", "expired", "exhausted", "disabled"};
  return names[static_cast<std::size_t>(state)];
}

EntitlementState entitlementState(const std::optional<EntitlementRow>& entitlement, bool suspended, Instant now) {
  if (suspended) return EntitlementState::disabled;
  if (!entitlement) return EntitlementState::none;
  if (expiredAt(*entitlement, now)) return EntitlementState::expired;
  if (entitlement->trafficTotal > 0 && entitlement->trafficUsed >= entitlement->trafficTotal) {
    return EntitlementState::exhausted;
  }
  return EntitlementState::active;
}

bool hasPaidPlanInForce(const std::optional<EntitlementRow>& entitlement, Instant now) {
  return entitlement && !entitlement->isTrial && !expiredAt(*entitlement, now);
}

std::optional<std::string> whyNotPurchasable(const CatalogueItem& item,
                                             const std::optional<EntitlementRow>& entitlement, Instant now) {
  if (item.kind == ItemKind::trafficPack && !hasPaidPlanInForce(entitlement, now)) return "需先开通套餐才能购买流量包";
  return std::nullopt;
}

EntitlementRow withItemGranted(const std::optional<EntitlementRow>& entitlement, const CatalogueItem& item,
                               Instant now) {
  if (item.kind == ItemKind::trafficPack) {
    EntitlementRow extended = entitlement.value_or(EntitlementRow{});
    // A plan without a limit stays without one.
    if (extended.trafficTotal > 0) extended.trafficTotal += item.trafficBytes;
    return extended;
  }
  const Instant start = hasPaidPlanInForce(entitlement, now) && entitlement->expiresAt ? *entitlement->expiresAt : now;
  return EntitlementRow{std::string(item.id),
                        std::string(item.name),
                        "plan",
                        false,
                        start + std::chrono::days(item.days),
                        item.trafficBytes,
                        0,
                        item.ipLimit};
}

}  // namespace orbiq::control_plane

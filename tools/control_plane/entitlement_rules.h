#pragma once

#include "tools/control_plane/catalogue.h"
#include "tools/control_plane/entitlement_rows.h"

#include <optional>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

enum class EntitlementState { none, active, expired, exhausted, disabled };

std::string_view stateName(EntitlementState state);

// Derived from the stored entitlement and the server clock: expired past its
// end, exhausted when a traffic limit is used up, disabled for a suspended account.
EntitlementState entitlementState(const std::optional<EntitlementRow>& entitlement, bool suspended, Instant now);

// A paid plan whose time has not run out, whether or not its traffic has.
bool hasPaidPlanInForce(const std::optional<EntitlementRow>& entitlement, Instant now);

// Why the item cannot be bought now; none when it can.
std::optional<std::string> whyNotPurchasable(const CatalogueItem& item,
                                             const std::optional<EntitlementRow>& entitlement, Instant now);

// The entitlement once the item is granted: a time plan extends a paid plan in
// force (else starts now) with a fresh traffic allowance; a pack adds traffic.
EntitlementRow withItemGranted(const std::optional<EntitlementRow>& entitlement, const CatalogueItem& item,
                               Instant now);

}  // namespace orbiq::control_plane

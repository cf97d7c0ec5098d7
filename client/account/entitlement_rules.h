#pragma once

#include "client/account/account_records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::account {

// Whether the entitlement lets the user connect at "now" (the server-corrected time):
// active, not past its expiry, and traffic left when there is a limit.
bool isUsable(const Entitlement& entitlement, TimePoint now);

// Total minus used, within 0 .. 2^62.
std::int64_t remainingTraffic(const Entitlement& entitlement);

// "正常" when usable, else the state's text.
std::string statusText(const Entitlement& entitlement, TimePoint now);

// The account's entitlement, else the client configuration's, else the empty one.
Entitlement effectiveEntitlement(const std::optional<AccountDocument>& account,
                                 const std::optional<Entitlement>& fromClientConfig);

// Both documents loaded: a flag holds only when both say so; one loaded: its
// flags; neither: the saved value (both false when it is absent or unreadable).
Capabilities effectiveCapabilities(const std::optional<PublicConfig>& publicConfig,
                                   const std::optional<AccountDocument>& account,
                                   const std::optional<nlohmann::json>& saved);

// Online top-up needs the effective "topup_link", a loaded public configuration and its payment flag.
bool onlineTopUpOffered(const Capabilities& effective, const std::optional<PublicConfig>& publicConfig);

// The account's free time, else the public configuration's, else none.
std::optional<FreeTime> freeTimeInfo(const std::optional<PublicConfig>& publicConfig,
                                     const std::optional<AccountDocument>& account);

}  // namespace orbiq::account

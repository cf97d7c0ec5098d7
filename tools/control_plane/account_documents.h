#pragma once

#include "tools/control_plane/account_settings.h"
#include "tools/control_plane/entitlement_rows.h"
#include "tools/control_plane/session_book.h"
#include "tools/control_plane/user_rows.h"
#include "tools/control_plane/wallet_rows.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace orbiq::control_plane {

// The JSON forms of account data that several endpoints answer with.

// {"id", "short_no", "email", "email_verified", "status", "needs_terms", "terms_version"}.
nlohmann::json userRecord(const UserRow& user, const AccountSettings& settings);

// {"state", "plan"?, "is_trial", "expires_at"?, "traffic_total", "traffic_used", "ip_limit"}.
nlohmann::json entitlementDocument(const std::optional<EntitlementRow>& entitlement, bool suspended, Instant now);

// {"cash", "bonus", "bonus_expires_at"?, "commission"}; an expired bonus shows as 0.
nlohmann::json walletDocument(const WalletRow& wallet, Instant now);

// {"access_token", "refresh_token", "access_expires_at", "token_type"}.
nlohmann::json tokenFields(const IssuedTokens& tokens);

}  // namespace orbiq::control_plane

#include "tools/control_plane/account_documents.h"

#include "tools/control_plane/entitlement_rules.h"

#include "common/time_format.h"

namespace orbiq::control_plane {

namespace {

// User numbers start high enough to look like account numbers.
constexpr std::int64_t firstShortNumber = 100000;

}  // namespace

nlohmann::json userRecord(const UserRow& user, const AccountSettings& settings) {
  return {{"id", user.id},
          {"short_no", std::to_string(firstShortNumber + user.id)},
          {"email", user.email},
          {"email_verified", user.emailVerified},
          {"status", user.suspended ? "suspended" : "active"},
          {"needs_terms", user.termsVersion != settings.termsVersion},
          {"terms_version", settings.termsVersion}};
}

nlohmann::json entitlementDocument(const std::optional<EntitlementRow>& entitlement, bool suspended, Instant now) {
  nlohmann::json document = {{"state", stateName(entitlementState(entitlement, suspended, now))},
                             {"is_trial", false},
                             {"traffic_total", 0},
                             {"traffic_used", 0},
                             {"ip_limit", 0}};
  if (!entitlement) return document;
  document["plan"] = {{"id", entitlement->planId}, {"name", entitlement->planName}, {"kind", entitlement->planKind}};
  document["is_trial"] = entitlement->isTrial;
  if (entitlement->expiresAt) document["expires_at"] = timestampText(*entitlement->expiresAt);
  document["traffic_total"] = entitlement->trafficTotal;
  document["traffic_used"] = entitlement->trafficUsed;
  document["ip_limit"] = entitlement->ipLimit;
  return document;
}

nlohmann::json walletDocument(const WalletRow& wallet, Instant now) {
  const std::int64_t bonus = usableBonus(wallet, now);
  nlohmann::json document = {{"cash", wallet.cashFen}, {"bonus", bonus}, {"commission", wallet.commissionFen}};
  if (bonus > 0 && wallet.bonusExpiresAt) document["bonus_expires_at"] = timestampText(*wallet.bonusExpiresAt);
  return document;
}

nlohmann::json tokenFields(const IssuedTokens& tokens) {
  return {{"access_token", tokens.accessToken},
          {"refresh_token", tokens.refreshToken},
          {"access_expires_at", rfc3339WithOffset(tokens.accessExpiresAt, 0)},
          {"token_type", "Bearer"}};
}

}  // namespace orbiq::control_plane

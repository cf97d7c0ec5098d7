#include "client/account/account_records.h"

#include "client/account/document_values.h"

namespace orbiq::account {

namespace {

EntitlementState entitlementState(const std::string& name) {
  if (name == "active") return EntitlementState::active;
  if (name == "expired") return EntitlementState::expired;
  if (name == "exhausted") return EntitlementState::exhausted;
  if (name == "disabled") return EntitlementState::disabled;
  return EntitlementState::none;
}

// Calls read for every entry of a list that is an object; others are skipped.
template <typename Record, typename Read>
std::vector<Record> objectEntries(const nlohmann::json& list, Read read) {
  std::vector<Record> records;
  for (const auto& entry : list) {
    if (entry.is_object()) records.push_back(read(entry));
  }
  return records;
}

}  // namespace

std::optional<UserRecord> parseUserRecord(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  UserRecord user;
  user.shortNumber = document::text(value, "short_no");
  user.email = document::text(value, "email");
  user.emailVerified = document::boolean(value, "email_verified");
  user.needsTerms = document::boolean(value, "needs_terms");
  user.termsVersion = document::textOrAbsent(value, "terms_version");
  return user;
}

Capabilities parseCapabilities(const nlohmann::json& value) {
  return Capabilities{document::boolean(value, "purchase_ui"), document::boolean(value, "topup_link")};
}

nlohmann::json toJson(const Capabilities& capabilities) {
  return {{"purchase_ui", capabilities.purchaseUi}, {"topup_link", capabilities.topUpLink}};
}

FreeTime parseFreeTime(const nlohmann::json& value) {
  FreeTime free;
  free.enabled = document::boolean(value, "enabled");
  free.minutes = document::integer(value, "minutes");
  const nlohmann::json& window = document::object(value, "window");
  free.windowStart = document::textOrAbsent(window, "start");
  free.windowEnd = document::textOrAbsent(window, "end");
  free.canClaim = document::boolean(value, "can_claim");
  free.nextClaimAt = document::timeStamp(value, "next_claim_at");
  free.reason = document::textOrAbsent(value, "reason");
  document::textOrAbsent(value, "peak");  // not used, but its type is checked
  return free;
}

Entitlement parseEntitlement(const nlohmann::json& value) {
  Entitlement entitlement;
  if (!value.is_object()) return entitlement;
  entitlement.state = entitlementState(document::text(value, "state", "none"));
  if (const auto plan = value.find("plan"); plan != value.end() && plan->is_object()) {
    entitlement.planName = document::text(*plan, "name");
  }
  entitlement.isTrial = document::boolean(value, "is_trial");
  entitlement.expiresAt = document::timeStamp(value, "expires_at");
  entitlement.trafficTotal = document::integer(value, "traffic_total");
  entitlement.trafficUsed = document::integer(value, "traffic_used");
  entitlement.nextResetAt = document::timeStamp(value, "next_reset_at");
  entitlement.ipLimit = document::integer(value, "ip_limit");
  return entitlement;
}

std::int64_t Wallet::spendable() const {
  std::int64_t sum = 0;
  // Overflow would turn a huge balance negative; saturate instead.
  if (__builtin_add_overflow(cash, bonus, &sum)) return cash > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

Wallet parseWallet(const nlohmann::json& value) {
  return Wallet{document::integer(value, "cash"), document::integer(value, "bonus"),
                document::timeStamp(value, "bonus_expires_at")};
}

PublicConfig parsePublicConfig(const nlohmann::json& data) {
  PublicConfig config;
  const nlohmann::json& site = document::object(data, "site");
  config.site.name = document::text(site, "name");
  config.site.supportEmail = document::textOrAbsent(site, "support_email");
  config.site.customerServiceName = document::textOrAbsent(site, "cs_name");
  config.site.customerServiceGreeting = document::textOrAbsent(site, "cs_greeting");
  config.giftNewUserHours = document::integer(data, "gift_new_user_hours");
  const nlohmann::json& bonus = document::object(data, "signup_bonus");
  config.signupBonusFen = document::integer(bonus, "fen");
  config.signupBonusDays = document::integer(bonus, "days", 60);
  config.free = parseFreeTime(document::object(data, "free"));
  config.termsVersion = document::textOrAbsent(data, "terms_version");
  config.requireEmailVerify = document::boolean(data, "require_email_verify", true);
  config.emailEnabled = document::boolean(data, "email_enabled");
  const nlohmann::json& payment = document::object(data, "payment");
  config.paymentAvailable = document::boolean(payment, "alipay") || document::boolean(payment, "usdt");
  config.capabilities = parseCapabilities(document::object(data, "capabilities"));
  config.minVersion = document::textOrAbsent(data, "min_version");
  config.announcements = objectEntries<Announcement>(document::list(data, "announcements"), [](const auto& entry) {
    return Announcement{document::text(entry, "id"), document::text(entry, "title"), document::text(entry, "body")};
  });
  const nlohmann::json& hours = document::object(data, "cs_hours");
  document::textOrAbsent(hours, "start");
  document::textOrAbsent(hours, "end");
  config.agentRequestEnabled = document::boolean(document::object(data, "features"), "agent_request");
  return config;
}

AccountDocument parseAccountDocument(const nlohmann::json& data) {
  AccountDocument account;
  if (data.is_object()) {
    if (const auto user = data.find("user"); user != data.end()) account.user = parseUserRecord(*user);
  }
  account.entitlement = parseEntitlement(document::object(data, "entitlement"));
  account.wallet = parseWallet(document::object(data, "wallet"));
  account.free = parseFreeTime(document::object(data, "free"));
  account.devices = objectEntries<RecentDevice>(document::list(data, "devices"), [](const auto& entry) {
    return RecentDevice{document::text(entry, "system"), document::timeStamp(entry, "last_seen_at")};
  });
  if (data.is_object()) {
    if (const auto invite = data.find("invite"); invite != data.end() && invite->is_object()) {
      account.invitation = Invitation{document::text(*invite, "code"), document::text(*invite, "link")};
    }
  }
  account.capabilities = parseCapabilities(document::object(data, "capabilities"));
  account.notices = objectEntries<Notice>(document::list(data, "notices"), [](const auto& entry) {
    return Notice{document::text(entry, "kind"), document::text(entry, "text")};
  });
  return account;
}

FreeTimeClaim parseFreeTimeClaim(const nlohmann::json& data) {
  return FreeTimeClaim{parseEntitlement(document::object(data, "entitlement")),
                       parseFreeTime(document::object(data, "free"))};
}

}  // namespace orbiq::account

#include "tools/control_plane/overview_endpoints.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/entitlement_rules.h"
#include "tools/control_plane/free_time.h"
#include "tools/control_plane/sign_in_rows.h"

#include <algorithm>

namespace orbiq::control_plane {

namespace {

constexpr std::chrono::days expiryWarning{3};

const nlohmann::json capabilities = {{"purchase_ui", true}, {"topup_link", true}};

// Reminders for the home screen, derived from the entitlement.
nlohmann::json notices(const std::optional<EntitlementRow>& entitlement, EntitlementState state, Instant now) {
  nlohmann::json list = nlohmann::json::array();
  if (!entitlement || entitlement->isTrial) return list;
  if (state == EntitlementState::expired)
    list.push_back({{"kind", "expiry"}, {"text", "套餐已到期，续费后即可继续使用"}});
  if (state == EntitlementState::exhausted)
    list.push_back({{"kind", "traffic"}, {"text", "本期流量已用完，可购买流量包"}});
  if (state != EntitlementState::active) return list;
  if (entitlement->expiresAt && *entitlement->expiresAt - now <= expiryWarning) {
    list.push_back({{"kind", "expiry"}, {"text", "套餐将在 3 天内到期，请及时续费"}});
  }
  if (entitlement->trafficTotal > 0 && entitlement->trafficUsed * 10 >= entitlement->trafficTotal * 9) {
    list.push_back({{"kind", "traffic"}, {"text", "本期流量已使用超过 90%"}});
  }
  return list;
}

// The signed-in devices, most recently active first.
nlohmann::json recentDevices(AccountCall& call, std::int64_t userId) {
  std::vector<SignInRow> signIns = signInsOf(call.database(), userId);
  std::stable_sort(signIns.begin(), signIns.end(),
                   [](const SignInRow& left, const SignInRow& right) { return left.lastSeenAt > right.lastSeenAt; });
  nlohmann::json devices = nlohmann::json::array();
  for (const SignInRow& signIn : signIns) {
    devices.push_back({{"system", signIn.system}, {"last_seen_at", timestampText(signIn.lastSeenAt)}});
  }
  return devices;
}

}  // namespace

nlohmann::json publicConfiguration(AccountCall& call) {
  const AccountSettings& settings = call.settings();
  nlohmann::json configuration = {
      {"site",
       {{"name", "Orbiq"},
        {"support_email", "support@orbiq.example"},
        {"cs_name", "Orbiq 客服"},
        {"cs_greeting", "你好，有什么可以帮你？"}}},
      {"gift_new_user_hours", 0},
      {"signup_bonus", {{"fen", settings.signupBonusFen}, {"days", settings.signupBonusDays}}},
      {"free", publicFreeTime(settings, call.now)},
      {"terms_version", settings.termsVersion},
      {"require_email_verify", settings.requireEmailVerify},
      {"email_enabled", settings.emailEnabled},
      {"payment", {{"alipay", true}}},
      {"capabilities", capabilities},
      {"announcements", settings.announcements},
      {"features", {{"agent_request", true}}}};
  if (settings.minVersion) configuration["min_version"] = *settings.minVersion;
  return configuration;
}

nlohmann::json accountOverview(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::required);
  const std::int64_t userId = caller.user.id;
  const std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), userId);
  const EntitlementState state = entitlementState(entitlement, caller.user.suspended, call.now);
  return {
      {"user", userRecord(caller.user, call.settings())},
      {"entitlement", entitlementDocument(entitlement, caller.user.suspended, call.now)},
      {"wallet", walletDocument(walletOf(call.database(), userId), call.now)},
      {"free", freeTimeOf(call, userId)},
      {"devices", recentDevices(call, userId)},
      {"invite",
       {{"code", caller.user.inviteCode}, {"link", "https://" + call.request.host + "/r/" + caller.user.inviteCode}}},
      {"capabilities", capabilities},
      {"notices", notices(entitlement, state, call.now)}};
}

}  // namespace orbiq::control_plane

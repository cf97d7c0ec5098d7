#include "tools/control_plane/free_time.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/api_error.h"
#include "tools/control_plane/entitlement_rules.h"
#include "tools/control_plane/idempotent_call.h"

#include <map>

namespace orbiq::control_plane {

namespace {

// What decides a user's claim besides the settings and the clock.
struct ClaimFacts {
  bool paidPlanInForce = false;
  bool paidPlanExhausted = false;
  bool claimedToday = false;
};

struct ClaimStatus {
  bool canClaim = false;
  std::optional<std::string> reason;
  std::optional<Instant> nextClaimAt;
};

ClaimStatus claimStatus(const AccountSettings& settings, const std::optional<ClaimFacts>& facts, Instant now) {
  if (!settings.freeEnabled) return {false, "free_disabled", std::nullopt};
  if (facts && facts->paidPlanExhausted) return {false, "exhausted_paid", std::nullopt};
  if (facts && facts->paidPlanInForce) return {false, "has_entitlement", std::nullopt};
  const Instant today = startOfServiceDay(now);
  const std::chrono::minutes windowStart(settings.freeWindow.startMinute);
  const Instant tomorrowsWindow = today + std::chrono::days(1) + windowStart;
  if (facts && facts->claimedToday) return {false, "claimed_today", tomorrowsWindow};
  const int minute = minuteOfServiceDay(now);
  if (minute < settings.freeWindow.startMinute) return {false, "outside_window", today + windowStart};
  if (minute > settings.freeWindow.endMinute) return {false, "outside_window", tomorrowsWindow};
  return {true, std::nullopt, std::nullopt};
}

nlohmann::json freeDocument(const AccountSettings& settings, const ClaimStatus& status) {
  nlohmann::json document = {
      {"enabled", settings.freeEnabled},
      {"minutes", settings.freeMinutes},
      {"window",
       {{"start", clockText(settings.freeWindow.startMinute)}, {"end", clockText(settings.freeWindow.endMinute)}}},
      {"can_claim", status.canClaim}};
  if (status.nextClaimAt) document["next_claim_at"] = timestampText(*status.nextClaimAt);
  if (status.reason) document["reason"] = *status.reason;
  return document;
}

ClaimFacts claimFacts(AccountCall& call, std::int64_t userId) {
  const std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), userId);
  Statement claimed(call.database(), "SELECT 1 FROM free_claims WHERE user_id = ?1 AND day = ?2", userId,
                    serviceDay(call.now));
  const bool inForce = hasPaidPlanInForce(entitlement, call.now);
  return {inForce, inForce && entitlementState(entitlement, false, call.now) == EntitlementState::exhausted,
          claimed.step()};
}

ApiError refusal(const std::string& reason) {
  static const std::map<std::string, std::string> messages = {
      {"free_disabled", "免费时长暂未开放"},           {"exhausted_paid", "套餐流量已用完，无法领取免费时长"},
      {"has_entitlement", "你已有可用套餐，无需领取"}, {"claimed_today", "今天已经领取过了，明天再来吧"},
      {"outside_window", "当前不在领取时间内"},
  };
  return ApiError(409, reason, messages.at(reason));
}

}  // namespace

nlohmann::json publicFreeTime(const AccountSettings& settings, Instant now) {
  return freeDocument(settings, claimStatus(settings, std::nullopt, now));
}

nlohmann::json freeTimeOf(AccountCall& call, std::int64_t userId) {
  return freeDocument(call.settings(), claimStatus(call.settings(), claimFacts(call, userId), call.now));
}

nlohmann::json claimFreeTime(AccountCall& call) {
  const Caller caller = authenticate(call, Verification::required);
  return runOnce(call, caller.user.id, [&call, &caller] {
    const AccountSettings& settings = call.settings();
    const ClaimStatus status = claimStatus(settings, claimFacts(call, caller.user.id), call.now);
    if (!status.canClaim) throw refusal(*status.reason);
    const EntitlementRow trial{
        "free", "每日免费时长", "trial", true, call.now + std::chrono::minutes(settings.freeMinutes), 0, 0, 1};
    putEntitlement(call.database(), caller.user.id, trial);
    Statement(call.database(), "INSERT INTO free_claims (user_id, day, claimed_at) VALUES (?1, ?2, ?3)", caller.user.id,
              serviceDay(call.now), call.now)
        .run();
    return nlohmann::json{{"entitlement", entitlementDocument(trial, false, call.now)},
                          {"free", freeTimeOf(call, caller.user.id)}};
  });
}

}  // namespace orbiq::control_plane

#include "tools/control_plane/dev_account_endpoints.h"

#include "tools/control_plane/account_documents.h"
#include "tools/control_plane/account_router.h"
#include "tools/control_plane/dev_client_config_endpoints.h"
#include "tools/control_plane/entitlement_rules.h"
#include "tools/control_plane/json_members.h"
#include "tools/control_plane/mailbox.h"
#include "tools/control_plane/request_body.h"

#include "common/time_format.h"

namespace orbiq::control_plane {

namespace {

constexpr std::string_view devBase = "/__dev";
constexpr long long largestAmountFen = 1'000'000'000'000LL;
constexpr long long largestTraffic = 1LL << 62;

nlohmann::json devBody(const AccountCall& call, std::span<const std::string_view> knownMembers) {
  const nlohmann::json body = nlohmann::json::parse(call.request.body, nullptr, false);
  refuseUnknownMembers(body, "the body", knownMembers);
  return body;
}

UserRow namedAccount(AccountCall& call, const nlohmann::json& body) {
  if (!body.contains("email")) refuse("email is missing");
  const std::string email = normalisedEmail(textMember(body, "email"));
  std::optional<UserRow> user = userByEmail(call.database(), email);
  if (!user) refuse("no account for " + email);
  return std::move(*user);
}

nlohmann::json mail(AccountCall& call) { return {{"messages", mailMessages(call.database())}}; }

nlohmann::json currentSettings(AccountCall& call) { return toJson(call.settings()); }

nlohmann::json changeSettings(AccountCall& call) {
  applySettingsUpdate(call.accounts.settings, nlohmann::json::parse(call.request.body, nullptr, false));
  return toJson(call.settings());
}

nlohmann::json topUpWallet(AccountCall& call) {
  constexpr std::string_view members[] = {"email", "cash_fen", "bonus_fen", "bonus_expires_at"};
  const nlohmann::json body = devBody(call, members);
  const UserRow user = namedAccount(call, body);
  WalletRow wallet = walletOf(call.database(), user.id);
  if (body.contains("cash_fen")) wallet.cashFen += integerMember(body, "cash_fen", -largestAmountFen, largestAmountFen);
  if (body.contains("bonus_fen")) {
    wallet.bonusFen =
        usableBonus(wallet, call.now) + integerMember(body, "bonus_fen", -largestAmountFen, largestAmountFen);
  }
  if (body.contains("bonus_expires_at")) {
    wallet.bonusExpiresAt.reset();
    if (!body.at("bonus_expires_at").is_null()) {
      const auto expiresAt = parseIso8601(textMember(body, "bonus_expires_at"));
      if (!expiresAt) refuse("bonus_expires_at must be an RFC 3339 time");
      wallet.bonusExpiresAt = std::chrono::floor<std::chrono::seconds>(*expiresAt);
    }
  }
  putWallet(call.database(), user.id, wallet);
  return walletDocument(wallet, call.now);
}

CatalogueItem customPlan(const nlohmann::json& body, const std::string& name) {
  return CatalogueItem{"custom",
                       ItemKind::timePlan,
                       name,
                       static_cast<int>(integerMember(body, "days", 1, 3660)),
                       body.contains("traffic_bytes") ? integerMember(body, "traffic_bytes", 0, largestTraffic) : 0,
                       3,
                       0};
}

nlohmann::json grantPlan(AccountCall& call) {
  constexpr std::string_view members[] = {"email", "plan_id", "days", "traffic_bytes", "name"};
  const nlohmann::json body = devBody(call, members);
  const UserRow user = namedAccount(call, body);
  const std::string name = body.contains("name") ? textMember(body, "name") : "自定义套餐";
  CatalogueItem item{};
  if (body.contains("plan_id")) {
    const CatalogueItem* found = findCatalogueItem(textMember(body, "plan_id"));
    if (found == nullptr) refuse("no catalogue item " + textMember(body, "plan_id"));
    item = *found;
  } else if (body.contains("days")) {
    item = customPlan(body, name);
  } else {
    refuse("plan_id or days is needed");
  }
  const std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), user.id);
  if (const auto reason = whyNotPurchasable(item, entitlement, call.now)) refuse("cannot grant: " + *reason);
  const EntitlementRow granted = withItemGranted(entitlement, item, call.now);
  putEntitlement(call.database(), user.id, granted);
  return entitlementDocument(granted, user.suspended, call.now);
}

nlohmann::json suspend(AccountCall& call) {
  constexpr std::string_view members[] = {"email", "suspended"};
  const nlohmann::json body = devBody(call, members);
  const UserRow user = namedAccount(call, body);
  if (!body.contains("suspended")) refuse("suspended is missing");
  setSuspended(call.database(), user.id, booleanMember(body, "suspended"));
  return nlohmann::json::object();
}

nlohmann::json setTrafficUsed(AccountCall& call) {
  constexpr std::string_view members[] = {"email", "used_bytes"};
  const nlohmann::json body = devBody(call, members);
  const UserRow user = namedAccount(call, body);
  std::optional<EntitlementRow> entitlement = entitlementOf(call.database(), user.id);
  if (!entitlement) refuse(user.email + " has no entitlement");
  if (!body.contains("used_bytes")) refuse("used_bytes is missing");
  entitlement->trafficUsed = integerMember(body, "used_bytes", 0, largestTraffic);
  putEntitlement(call.database(), user.id, *entitlement);
  return entitlementDocument(entitlement, user.suspended, call.now);
}

nlohmann::json shiftClock(AccountCall& call) {
  constexpr std::string_view members[] = {"offset_seconds"};
  const nlohmann::json body = devBody(call, members);
  if (!body.contains("offset_seconds")) refuse("offset_seconds is missing");
  call.accounts.clock.setOffset(
      std::chrono::seconds(integerMember(body, "offset_seconds", -tenYearsInSeconds, tenYearsInSeconds)));
  return {{"now", timestampText(call.accounts.clock.now())}, {"offset_seconds", call.accounts.clock.offset().count()}};
}

constexpr AccountRoute devRoutes[] = {
    {"GET", "/mail", mail},
    {"GET", "/settings", currentSettings},
    {"POST", "/settings", changeSettings},
    {"POST", "/accounts/wallet", topUpWallet},
    {"POST", "/accounts/plan", grantPlan},
    {"POST", "/accounts/suspend", suspend},
    {"POST", "/accounts/traffic", setTrafficUsed},
    {"POST", "/clock", shiftClock},
    {"GET", "/nodes", currentNodeCatalogue},
    {"POST", "/nodes", changeNodeCatalogue},
    {"POST", "/rule_sets", changeRuleSet},
    {"GET", "/client_config", currentClientConfigSettings},
    {"POST", "/client_config", changeClientConfigSettings},
};

}  // namespace

std::optional<Answer> answerDevAccountRequest(const ReceivedRequest& request, Accounts& accounts,
                                              std::string requestId) {
  if (!request.path.starts_with(devBase)) return std::nullopt;
  return answerAccountRoute(devRoutes, std::string_view(request.path).substr(devBase.size()), request, accounts,
                            std::move(requestId));
}

}  // namespace orbiq::control_plane

// The account page, the home screen's account cards and the devices page
// through their view models, without a window, against a scripted control plane.
#include "client/account/account_record.h"
#include "client/account/brand_host_list.h"
#include "client/account/sign_in_state.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/account_cards_model.h"
#include "client/shell/screens/account_page_model.h"
#include "client/shell/screens/devices_page_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"
#include "common/time_format.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>

namespace orbiq::shell {
namespace {

using account::AuthStage;
using account::EntitlementState;
using account::TimePoint;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

TimePoint at(const char* text) { return parseIso8601(text).value(); }

// "label: value" per fact, for comparing a whole card at once.
QStringList factLines(const QVariantList& facts) {
  QStringList lines;
  for (const QVariant& fact : facts) {
    const QVariantMap row = fact.toMap();
    lines.append(row.value("label").toString() + ": " + row.value("value").toString());
  }
  return lines;
}

class AccountScreens : public ::testing::Test {
 protected:
  AccountScreens() {
    state_.setCollaborators(collaborators_.all());
    collaborators_.serverTime = serverNow_;
  }

  // Keeps the document as "/me" answers it.
  void account(const account::AccountDocument& document) {
    api_.accountDocument = document;
    runTask(state_.record().refreshAccount());
  }
  void publicConfig(const nlohmann::json& document) {
    api_.publicConfigDocument = account::parsePublicConfig(document);
    runTask(state_.record().loadPublicConfig());
  }
  std::size_t callCount(const std::string& call) const {
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
  }

  const TimePoint serverNow_ = at("2026-12-16T12:00:00Z");
  QTemporaryDir folder_;
  account::testing::CallLog calls_;
  account::testing::ScriptedControlPlane api_{calls_};
  account::testing::RecordingCollaborators collaborators_{calls_};
  static constexpr std::string_view domains_[] = {"api.orbiq.example"};
  account::BrandHostList hosts_{domains_};
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(folder_.filePath("settings.ini"));
  AppState state_{api_, *preferences_, hosts_, std::make_unique<account::testing::ManualTimer>()};
  ScreenServices services_{ScreenServices::Parts{.appState = &state_}};
};

TEST_F(AccountScreens, AccountPageShowsIdentityFactsAndBalanceOnlyWithPurchases) {
  AccountPageModel page;
  page.setServices(&services_);
  EXPECT_EQ(page.badgeLetter(), QStringLiteral("?")) << "no user yet";
  EXPECT_TRUE(page.userNumberLine().isEmpty());

  account::AccountDocument document;
  document.user = account::UserRecord{"100001", "zoe@b.cn", true, false, std::nullopt};
  document.entitlement.state = EntitlementState::active;
  document.entitlement.isTrial = true;
  document.entitlement.expiresAt = serverNow_ + 30min;
  document.wallet.cash = 1000;
  document.wallet.bonus = 250;
  document.capabilities.purchaseUi = true;
  account(document);
  EXPECT_EQ(page.badgeLetter(), QStringLiteral("Z"));
  EXPECT_EQ(page.email(), QStringLiteral("zoe@b.cn"));
  EXPECT_EQ(page.userNumberLine(), QStringLiteral("用户编号 100001"));
  EXPECT_EQ(factLines(page.facts()), (QStringList{"当前套餐: 今日免费", "状态: 正常", "到期时间: 2026-12-16 20:30",
                                                  "余额: ¥12.50"}));
  EXPECT_EQ(page.versionText(), QStringLiteral("v2.0.0"));
  EXPECT_TRUE(page.supportBadge().isEmpty()) << "no chat service: no badge";

  // The public configuration withholds purchases: both must say yes.
  publicConfig({{"capabilities", {{"purchase_ui", false}}}});
  EXPECT_FALSE(factLines(page.facts()).join('|').contains("余额"));

  // Expired by the server's clock although the local one would still allow it.
  collaborators_.serverTime = serverNow_ + 31min;
  EXPECT_EQ(factLines(page.facts()).at(1), QStringLiteral("状态: 已到期"));

  document.user->email.clear();
  account(document);
  EXPECT_EQ(page.badgeLetter(), QStringLiteral("?"));
}

TEST_F(AccountScreens, InvitationCopiesCodeAndLinkWithTheirNotices) {
  AccountPageModel page;
  page.setServices(&services_);
  QStringList copied;
  QStringList notices;
  page.setClipboardWriter([&](const QString& text) { copied.append(text); });
  QObject::connect(&page, &AccountPageModel::notice, [&](const QString& text) { notices.append(text); });

  account({});
  EXPECT_FALSE(page.inviteVisible()) << "no invitation in the document";
  page.copyInviteCode();
  EXPECT_TRUE(copied.isEmpty());

  account::AccountDocument document;
  document.invitation = account::Invitation{"ABC123", ""};
  account(document);
  EXPECT_TRUE(page.inviteVisible());
  EXPECT_FALSE(page.inviteLinkVisible()) << "an empty link has no button";
  page.copyInviteLink();
  EXPECT_TRUE(copied.isEmpty());

  document.invitation->link = "https://orbiq.example/i/ABC123";
  account(document);
  page.copyInviteCode();
  page.copyInviteLink();
  EXPECT_EQ(copied, (QStringList{"ABC123", "https://orbiq.example/i/ABC123"}));
  EXPECT_EQ(notices, (QStringList{"邀请码已复制", "邀请链接已复制"}));
}

TEST_F(AccountScreens, PullToRefreshShowsAFailureAndSignOutLeavesTheShell) {
  AccountPageModel page;
  page.setServices(&services_);
  QStringList notices;
  QList<bool> errors;
  QObject::connect(&page, &AccountPageModel::notice, [&](const QString& text, bool isError) {
    notices.append(text);
    errors.append(isError);
  });

  api_.failures.emplace("account", account::ApiException(503, "unavailable", "服务暂时不可用"));
  page.refresh();
  ASSERT_TRUE(waitUntil([&] { return !page.refreshAction()->busy(); }, 5s));
  EXPECT_EQ(notices, QStringList{"服务暂时不可用"});
  EXPECT_EQ(errors, QList<bool>{true});
  EXPECT_TRUE(page.refreshAction()->errorText().isEmpty()) << "shown as a notice only";

  api_.failures.clear();
  state_.signIn().setStage(AuthStage::ready);
  page.signOut();
  ASSERT_TRUE(waitUntil([&] { return !page.signOutAction()->busy(); }, 5s));
  EXPECT_EQ(state_.signIn().stage(), AuthStage::loggedOut);
  EXPECT_EQ(callCount("logout"), 1u);
}

TEST_F(AccountScreens, TrialCountdownFollowsTheServerClockEverySecond) {
  AccountCardsModel cards;
  cards.setServices(&services_);
  EXPECT_EQ(cards.body(), AccountCardsModel::NotUsable);
  EXPECT_FALSE(cards.ticking());

  account::AccountDocument document;
  document.entitlement.state = EntitlementState::active;
  document.entitlement.isTrial = true;
  document.entitlement.expiresAt = serverNow_ + 300s;
  account(document);
  EXPECT_EQ(cards.title(), QStringLiteral("今日免费"));
  EXPECT_EQ(cards.body(), AccountCardsModel::Countdown);
  EXPECT_TRUE(cards.ticking());
  EXPECT_EQ(cards.countdownText(), QStringLiteral("05:00"));
  EXPECT_FALSE(cards.countdownWarning());
  EXPECT_EQ(cards.countdownExpiry(), QStringLiteral("到期 20:05"));

  collaborators_.serverTime = serverNow_ + 1s;
  cards.tick();
  EXPECT_EQ(cards.countdownText(), QStringLiteral("04:59"));
  EXPECT_TRUE(cards.countdownWarning());

  // Run out: the card turns by itself and the clock stops.
  collaborators_.serverTime = serverNow_ + 300s;
  cards.tick();
  EXPECT_EQ(cards.body(), AccountCardsModel::NotUsable);
  EXPECT_EQ(cards.message(), QStringLiteral("当前没有可用的套餐或时长"));
  EXPECT_FALSE(cards.ticking());
}

TEST_F(AccountScreens, ClaimCardClaimsAndNamesTheMinutes) {
  AccountCardsModel cards;
  cards.setServices(&services_);
  QStringList notices;
  QObject::connect(&cards, &AccountCardsModel::notice, [&](const QString& text) { notices.append(text); });

  account::AccountDocument document;
  document.free.enabled = true;
  document.free.minutes = 60;
  document.free.reason = "outside_window";
  document.free.nextClaimAt = at("2026-12-17T02:00:00Z");
  document.free.windowStart = "10:00";
  document.free.windowEnd = "22:00";
  document.capabilities.purchaseUi = true;
  account(document);
  EXPECT_TRUE(cards.claimCardVisible());
  EXPECT_TRUE(cards.plansButtonVisible());
  EXPECT_EQ(cards.claimLabel(), QStringLiteral("10:00 后可领取"));
  EXPECT_FALSE(cards.claimEnabled());
  EXPECT_EQ(cards.claimWindowLine(), QStringLiteral("每天 10:00–22:00 可领取"));
  cards.claim();
  EXPECT_EQ(callCount("claim"), 0u) << "a button that cannot be pressed claims nothing";

  document.free.canClaim = true;
  account(document);
  EXPECT_EQ(cards.claimLabel(), QStringLiteral("领取今日免费 60 分钟"));
  api_.failures.emplace("claim", account::ApiException(409, "claimed_today", "今日已领取"));
  cards.claim();
  ASSERT_TRUE(waitUntil([&] { return !cards.claimAction()->busy(); }, 5s));
  EXPECT_EQ(cards.claimAction()->errorText(), QStringLiteral("今日已领取"));
  EXPECT_TRUE(notices.isEmpty());

  api_.failures.clear();
  // The server grants the free time: the next "/me" carries it.
  document.entitlement.state = EntitlementState::active;
  document.entitlement.isTrial = true;
  document.entitlement.expiresAt = serverNow_ + 60min;
  document.free.minutes = 30;  // what the refreshed account says does not change the message
  api_.accountDocument = document;
  cards.claim();
  ASSERT_TRUE(waitUntil([&] { return !cards.claimAction()->busy(); }, 5s));
  EXPECT_EQ(notices, QStringList{"领取成功，已为你开通 60 分钟"});
  EXPECT_EQ(callCount("configuration.refresh forced"), 1u);
  EXPECT_EQ(cards.body(), AccountCardsModel::Countdown);
  EXPECT_FALSE(cards.claimCardVisible());
}

TEST_F(AccountScreens, ClaimCardNeedsFreeTimeAndNoBonus) {
  AccountCardsModel cards;
  cards.setServices(&services_);
  account::AccountDocument document;
  document.free.enabled = true;
  document.wallet.bonus = 1;
  account(document);
  EXPECT_FALSE(cards.claimCardVisible()) << "a bonus leads to the zero-price plan instead";
  document.wallet.bonus = 0;
  document.free.enabled = false;
  account(document);
  EXPECT_FALSE(cards.claimCardVisible());
  EXPECT_FALSE(cards.plansButtonVisible());
}

TEST_F(AccountScreens, BonusBannerCountsDaysByTheLocalClockWhileNotUsableOrTrial) {
  AccountCardsModel cards;
  const TimePoint localNow = at("2026-12-16T11:58:00Z");  // two minutes behind the server
  cards.setLocalClock([&] { return localNow; });
  cards.setServices(&services_);

  account::AccountDocument document;
  document.wallet.bonus = 2500;
  document.wallet.bonusExpiresAt = localNow + 25h;
  account(document);
  EXPECT_TRUE(cards.bonusBannerVisible());
  EXPECT_EQ(cards.bonusHeadline(), QStringLiteral("你有 ¥25 活动赠金待使用"));
  EXPECT_EQ(cards.bonusDaysChip(), QStringLiteral("剩余 2 天"));
  EXPECT_EQ(cards.bonusLine(), QStringLiteral("可直接 0 元免费开通 90 天季付套餐，到期未用赠金将自动收回。"));
  EXPECT_FALSE(cards.bonusPlansButtonVisible());

  document.entitlement.state = EntitlementState::active;  // a paid plan in use: not placed
  account(document);
  EXPECT_FALSE(cards.bonusBannerVisible());
  document.entitlement.isTrial = true;
  document.wallet.bonusExpiresAt.reset();
  account(document);
  EXPECT_TRUE(cards.bonusBannerVisible());
  EXPECT_TRUE(cards.bonusDaysChip().isEmpty());
  document.wallet.bonus = 0;
  account(document);
  EXPECT_FALSE(cards.bonusBannerVisible());
}

TEST_F(AccountScreens, DevicesPageLoadsRemovesAndKeepsTheListOnAFailure) {
  api_.devices = {{"s1", "Windows 11", "", at("2026-12-16T16:30:00Z"), true},
                  {"s2", "iPhone 15", "", std::nullopt, false}};
  DevicesPageModel page;
  QStringList notices;
  QObject::connect(&page, &DevicesPageModel::notice, [&](const QString& text) { notices.append(text); });
  page.setServices(&services_);
  ASSERT_TRUE(waitUntil([&] { return !page.loading(); }, 5s));
  ASSERT_EQ(page.devices().size(), 2);
  const QVariantMap own = page.devices().at(0).toMap();
  EXPECT_EQ(own.value("title").toString(), QStringLiteral("Windows 11"));
  EXPECT_EQ(own.value("subtitle").toString(), QStringLiteral("Windows 11 · 最近活动 2026-12-17 00:30"));
  EXPECT_TRUE(own.value("current").toBool());
  EXPECT_EQ(page.devices().at(1).toMap().value("icon").toString(), QStringLiteral("phone"));
  EXPECT_TRUE(page.recentDevices().isEmpty()) << "no account document";

  api_.failures.emplace("remove device", account::ApiException(403, "forbidden", "无法移除该设备"));
  page.removeDevice(QStringLiteral("s2"));
  ASSERT_TRUE(waitUntil([&] { return !page.removeAction()->busy(); }, 5s));
  EXPECT_EQ(notices, QStringList{"无法移除该设备"});
  EXPECT_EQ(page.devices().size(), 2) << "the row stays";
  EXPECT_EQ(callCount("devices"), 1u) << "no reload after a refused removal";

  api_.failures.clear();
  api_.devices.pop_back();
  page.removeDevice(QStringLiteral("s2"));
  ASSERT_TRUE(waitUntil([&] { return callCount("devices") == 2 && !page.loading(); }, 5s));
  EXPECT_EQ(callCount("remove device s2"), 2u);
  EXPECT_EQ(page.devices().size(), 1);

  api_.failures.emplace("devices", account::ApiException(0, "network", "x"));
  page.reload();
  ASSERT_TRUE(waitUntil([&] { return !page.loading(); }, 5s));
  EXPECT_EQ(page.errorText(), QStringLiteral("网络连接失败，请检查网络后重试"));
  EXPECT_TRUE(page.devices().isEmpty());

  account::AccountDocument document;
  document.devices = {{"Web Chrome", at("2026-12-16T01:05:00Z")}};
  account(document);
  ASSERT_EQ(page.recentDevices().size(), 1);
  EXPECT_EQ(page.recentDevices().at(0).toMap().value("icon").toString(), QStringLiteral("globe"));
  EXPECT_EQ(page.recentDevices().at(0).toMap().value("subtitle").toString(), QStringLiteral("2026-12-16 09:05"));
}

}  // namespace
}  // namespace orbiq::shell

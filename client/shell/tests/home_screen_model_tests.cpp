// The home tab's view model over the real tunnel controller and configuration
// store (the development control plane serving "/client/config"), a helper in
// memory and the account side on a scripted control plane.
#include "client/shell/screens/home_screen_model.h"
#include "client/shell/tests/home_stand.h"

#include "client/account/account_record.h"
#include "client/account/testing/development_control_plane.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/connection/config_store.h"
#include "client/connection/rule_set_store.h"
#include "client/connection/testing/scripted_tunnel_helper.h"
#include "client/connection/tunnel_controller.h"
#include "client/shell/app_state.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"
#include "common/time_format.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using connection::TunnelState;
using nlohmann::json;
using testing::servedNode;
using testing_support::runTask;
using testing_support::waitUntil;
using Clock = std::chrono::system_clock;

class HomeScreen : public testing::HomeStand {};

TEST_F(HomeScreen, ButtonStatusAndRulesLineFollowTheTunnel) {
  EXPECT_EQ(model_.buttonLabel(), QStringLiteral("连接"));
  EXPECT_EQ(model_.buttonColour(), QString()) << "the theme's colour";
  EXPECT_EQ(model_.statusText(), QStringLiteral("未连接"));
  EXPECT_FALSE(model_.failureShown());

  int notified = 0;
  QObject::connect(&model_, &HomeScreenModel::changed, [&] { ++notified; });
  press();
  ASSERT_EQ(tunnel_.state(), TunnelState::connected);
  EXPECT_GT(notified, 0);
  EXPECT_EQ(model_.buttonLabel(), QStringLiteral("已连接"));
  EXPECT_EQ(model_.buttonColour(), QStringLiteral("#15803D"));
  EXPECT_TRUE(model_.buttonAnimated());
  EXPECT_EQ(model_.buttonAccessibleName(), QStringLiteral("断开连接"));
  EXPECT_TRUE(model_.statusConnected());
  EXPECT_EQ(model_.statusText(), QStringLiteral("已连接  00:00"));
  EXPECT_EQ(model_.statusRates(), QStringLiteral("↑ 0 B/s    ↓ 0 B/s"));
  // Rule mode without downloadable rule sets: the tunnel carries everything.
  EXPECT_EQ(model_.rulesUnavailableText(), QStringLiteral("分流规则暂不可用，本次连接全部流量经由节点"));

  press();
  EXPECT_EQ(tunnel_.state(), TunnelState::disconnected);
  EXPECT_EQ(model_.statusText(), QStringLiteral("未连接"));
  EXPECT_TRUE(tunnel_.rulesUnavailable()) << "the controller keeps its flag";
  EXPECT_EQ(model_.rulesUnavailableText(), QString()) << "but no connection is left to speak of";
}

TEST_F(HomeScreen, FailureCardOffersWhatTheAccountAllows) {
  serve({{"state", "expired"}});
  publicConfig({{"free", {{"enabled", true}, {"can_claim", true}, {"minutes", 30}}},
                {"capabilities", {{"topup_link", true}}}});
  press();
  ASSERT_TRUE(model_.failureShown());
  EXPECT_EQ(model_.failureMessage(), QStringLiteral("套餐已到期，连接已断开"));
  EXPECT_EQ(model_.buttonColour(), QStringLiteral("#C62828"));
  EXPECT_EQ(buttonLabels(), (QStringList{"领取今日免费 30 分钟", "前往网站", "联系客服"}));

  model_.runStep(HomeScreenModel::OpenWebsite);
  EXPECT_EQ(opened_, (std::vector<QString>{"https://api.home.test/app/recharge"}));
  bool supportAsked = false;
  QObject::connect(&model_, &HomeScreenModel::contactSupportRequested, [&] { supportAsked = true; });
  model_.runStep(HomeScreenModel::ContactSupport);
  EXPECT_TRUE(supportAsked);

  // The account's offer replaces the public one; claimed today and no top-up link leaves support alone.
  accountDocument({{"free", {{"enabled", true}, {"can_claim", false}, {"minutes", 30}}},
           {"capabilities", {{"topup_link", false}}}});
  EXPECT_EQ(buttonLabels(), (QStringList{"联系客服"}));
}

TEST_F(HomeScreen, ClaimingFreeTimeRefreshesAndSaysHowLong) {
  serve(json::object());
  accountDocument({{"free", {{"enabled", true}, {"can_claim", true}, {"minutes", 45}}}});
  press();
  ASSERT_EQ(buttonLabels().value(0), QStringLiteral("领取今日免费 45 分钟"));

  serve({{"state", "active"}, {"is_trial", true}}, "v2");
  model_.runStep(HomeScreenModel::ClaimFree);
  ASSERT_TRUE(waitUntil([&] { return !model_.claimAction()->busy(); }, 10s));
  EXPECT_EQ(notices_, (std::vector<QString>{"领取成功，已为你开通 45 分钟"}));
  EXPECT_EQ(configs_.config()->version, "v2") << "the free nodes arrive with a forced refresh";

  controlPlane_.failures.emplace("claim", account::ApiException(409, "claimed_today", "今日已领取"));
  model_.runStep(HomeScreenModel::ClaimFree);
  ASSERT_TRUE(waitUntil([&] { return !model_.claimAction()->busy(); }, 10s));
  EXPECT_EQ(notices_.size(), 2u);
  EXPECT_FALSE(notices_.back().isEmpty());
  EXPECT_EQ(errors_, (std::vector<bool>{false, true})) << "the success is no error, the refusal is";
}

TEST_F(HomeScreen, EngineFailureShowsItsDetailAndRetryConnects) {
  helper_.failures["start"] = std::make_exception_ptr(connection::TunnelException("engine_failed", "tun interface not up"));
  press();
  EXPECT_EQ(model_.failureMessage(), QStringLiteral("连接组件启动失败：tun interface not up"));
  EXPECT_EQ(buttonLabels(), (QStringList{"重试", "联系客服"}));

  helper_.failures.clear();
  model_.runStep(HomeScreenModel::Retry);
  ASSERT_TRUE(waitUntil([&] { return tunnel_.state() == TunnelState::connected; }, 10s));
  EXPECT_FALSE(model_.failureShown());
}

TEST_F(HomeScreen, ModeIsStoredAndRebuildsARunningTunnelButNotWhileItChanges) {
  setting("kill_switch", "false");
  EXPECT_EQ(model_.mode(), HomeScreenModel::Rule);
  EXPECT_EQ(model_.modeDescription(), QStringLiteral("国内网站直连，其余经由节点"));

  // Held in connecting: the selector is locked.
  helper_.startGate = std::make_shared<runtime::Latch>();
  model_.toggle();
  ASSERT_TRUE(waitUntil([&] { return tunnel_.state() == TunnelState::connecting; }, 10s));
  EXPECT_FALSE(model_.modeSelectable());
  model_.selectMode(HomeScreenModel::Global);
  EXPECT_FALSE(preferences_->text("mode"));
  helper_.startGate->set();
  ASSERT_TRUE(waitUntil([&] { return tunnel_.state() == TunnelState::connected; }, 10s));

  model_.selectMode(HomeScreenModel::Rule);
  EXPECT_TRUE(waitUntil([&] { return tunnel_.pending() == 0; }, 5s));
  EXPECT_EQ(helper_.count("start"), 1) << "the same mode again leaves the tunnel alone";

  model_.selectMode(HomeScreenModel::Global);
  EXPECT_EQ(preferences_->text("mode"), "global");
  EXPECT_EQ(model_.modeDescription(), QStringLiteral("全部流量经由节点"));
  ASSERT_TRUE(waitUntil([&] { return helper_.count("start") == 2 && tunnel_.pending() == 0; }, 10s));
  EXPECT_EQ(helper_.starts.back().mode, connection::TunnelMode::global);
  EXPECT_EQ(tunnel_.state(), TunnelState::connected);

  setting("kill_switch", "true");
  EXPECT_EQ(model_.modeDescription(), QStringLiteral("全部流量经由节点，断线时阻断网络"));
}

TEST_F(HomeScreen, NodeRowShowsTheChosenNodeOrAutomaticSelection) {
  runTask(configs_.refresh());
  EXPECT_TRUE(model_.nodeAutomatic());
  EXPECT_EQ(model_.nodeTitle(), QStringLiteral("自动选择"));

  setting("node_sel", "gone");
  EXPECT_TRUE(model_.nodeAutomatic()) << "a node no longer offered";

  setting("node_sel", "n2");
  EXPECT_FALSE(model_.nodeAutomatic());
  EXPECT_EQ(model_.nodeFlag(), QStringLiteral("JP")) << "the region without a flag";
  EXPECT_EQ(model_.nodeTitle(), QStringLiteral("节点 n2"));
  EXPECT_EQ(model_.nodeSubtitle(), QStringLiteral("点击进入节点列表测速"));
  runTask(tunnel_.measureAll());
  EXPECT_EQ(model_.nodeSubtitle(), QStringLiteral("延迟 20 ms"));
}

TEST_F(HomeScreen, AnnouncementsNoticesBannerAndOfflineFlag) {
  publicConfig({{"announcements", json::array({{{"id", "a1"}, {"title", "维护通知"}, {"body", "今晚维护"}},
                                                {{"id", "a2"}, {"title", "新节点"}, {"body", "上线"}}})}});
  EXPECT_EQ(model_.announcementTitle(), QStringLiteral("维护通知"));
  model_.dismissAnnouncement();
  EXPECT_EQ(model_.announcementTitle(), QStringLiteral("新节点"));
  EXPECT_EQ(model_.announcementBody(), QStringLiteral("上线"));
  model_.dismissAnnouncement();
  EXPECT_FALSE(model_.announcementShown());
  runTask(state_.record().loadPublicConfig());
  EXPECT_FALSE(model_.announcementShown()) << "dismissed for the rest of the run";

  accountDocument({{"notices", json::array({{{"kind", "traffic"}, {"text", "流量剩余 10%"}}, {{"kind", "expiry"}, {"text", "3 天后到期"}}})},
           {"wallet", {{"bonus", 800}}},
           {"entitlement", {{"state", "active"}, {"is_trial", true}}}});
  const QVariantList notices = model_.notices();
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[0].toMap().value("icon"), QStringLiteral("data_usage"));
  EXPECT_EQ(notices[1].toMap().value("icon"), QStringLiteral("calendar"));
  EXPECT_EQ(notices[1].toMap().value("text"), QStringLiteral("3 天后到期"));
  EXPECT_TRUE(model_.bonusBannerShown()) << "bonus left on a trial";
  accountDocument({{"wallet", {{"bonus", 800}}}, {"entitlement", {{"state", "active"}}}});
  EXPECT_FALSE(model_.bonusBannerShown()) << "a usable plan";

  EXPECT_FALSE(model_.offline());
  state_.record().setOffline(true);
  EXPECT_TRUE(model_.offline());
}

TEST_F(HomeScreen, PullToRefreshEndsWhenAccountAndConfigurationAreBothDone) {
  serve({{"state", "active"}}, "v5");
  controlPlane_.failures.emplace("account", account::ApiException(0, "network", "网络错误"));
  bool finished = false;
  QObject::connect(&model_, &HomeScreenModel::refreshFinished, [&] { finished = true; });
  model_.refresh();
  EXPECT_TRUE(model_.refreshing());
  ASSERT_TRUE(waitUntil([&] { return finished; }, 10s));
  EXPECT_FALSE(model_.refreshing());
  EXPECT_EQ(configs_.config()->version, "v5") << "the configuration arrived although the account failed";
}

TEST_F(HomeScreen, ExpiryReminderNamesTheEntitlementAndOffersPlansWhenPurchasesAre) {
  publicConfig({{"capabilities", {{"purchase_ui", true}}}});
  const auto expiry = std::chrono::floor<std::chrono::minutes>(Clock::now()) + 3min;
  serve({{"state", "active"}, {"is_trial", true}, {"expires_at", iso8601UtcWithFraction(expiry)}});
  QString text;
  bool plans = false;
  QObject::connect(&model_, &HomeScreenModel::expiryReminderRaised, [&](const QString& shown, bool offered) {
    text = shown;
    plans = offered;
  });
  press();
  ASSERT_EQ(tunnel_.state(), TunnelState::connected);
  const std::string clock = iso8601UtcWithFraction(expiry + 8h).substr(11, 5);
  EXPECT_EQ(text, QString::fromStdString("今日免费时长将于 " + clock + " 到期，到期后会自动断开连接。"));
  EXPECT_TRUE(plans);
}


// Every property of the page notifies on its own: a statistics tick moves the
// status line and the rates only, so the page re-evaluates nothing else.
TEST_F(HomeScreen, AStatisticsTickSignalsTheStatusLineAlone) {
  press();
  ASSERT_EQ(tunnel_.state(), TunnelState::connected);
  ASSERT_GE(timers_.size(), 3U);
  account::testing::ManualTimer* statistics = timers_[2];
  std::map<QString, std::unique_ptr<QSignalSpy>> spies;
  const QMetaObject* meta = model_.metaObject();
  for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
    const QMetaProperty property = meta->property(index);
    if (property.hasNotifySignal()) spies[property.name()] = std::make_unique<QSignalSpy>(&model_, property.notifySignal());
  }
  ASSERT_EQ(spies.size(), 27U);
  int anyChange = 0;
  QObject::connect(&model_, &HomeScreenModel::changed, [&] { ++anyChange; });

  const auto tick = [&](connection::TrafficStats sample, auto moved) {
    helper_.statsAnswer = sample;
    statistics->fire();
    ASSERT_TRUE(waitUntil(moved, 5s));
  };
  tick({1000, 5000, 62s}, [&] { return model_.statusText() == QStringLiteral("已连接  01:02"); });
  // Rates need samples more than 200 ms apart.
  testing_support::spinEventLoop(250ms);
  tick({200'000, 900'000, 64s}, [&] { return model_.statusRates() != QStringLiteral("↑ 0 B/s    ↓ 0 B/s"); });
  EXPECT_EQ(spies.at("statusText")->count(), 2);
  EXPECT_EQ(spies.at("statusRates")->count(), 1) << model_.statusRates().toStdString();
  for (const auto& [name, spy] : spies) {
    if (name != "statusText" && name != "statusRates") {
      EXPECT_EQ(spy->count(), 0) << name.toStdString();
    }
  }
  EXPECT_EQ(anyChange, 2);
}

}  // namespace
}  // namespace orbiq::shell

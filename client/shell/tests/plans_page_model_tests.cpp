// The plans page through its view model, without a window: the real account
// side over TLS against the development control plane's account system, each
// purchase checked on the control plane's side.
#include "client/account/account_record.h"
#include "client/account/api_exception.h"
#include "client/account/api_request_rules.h"
#include "client/account/authentication_flow.h"
#include "client/account/control_plane_api.h"
#include "client/account/testing/development_control_plane.h"
#include "client/account/testing/request_log_keys.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/shell/app_state.h"
#include "client/shell/screens/plans_page_model.h"
#include "client/storage/preferences_store.h"
#include "client/testing/run_task.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::runTask;
using testing_support::waitUntil;

struct Notice {
  QString text;
  bool isError;
};

struct Dialog {
  QString itemId, title, message, confirmText;
  bool offersTopUp = false;
};

class PlansPage : public ::testing::Test {
 protected:
  PlansPage() {
    server_.api().setDeviceId("0123456789abcdef0123456789abcdef");
    server_.dev("POST", "/__dev/settings", {{"pow_difficulty", 0}, {"require_email_verify", false}});
    model_ = std::make_unique<PlansPageModel>();
    model_->setUrlOpener([this](const QUrl& url) {
      opened_.push_back(url.toString());
      return browserStarts_;
    });
    QObject::connect(model_.get(), &PlansPageModel::notice,
                     [this](const QString& text, bool isError) { notices_.push_back({text, isError}); });
    QObject::connect(model_.get(), &PlansPageModel::confirmationRequested,
                     [this](const QString& id, const QString& title, const QString& message, const QString& confirm) {
                       confirmations_.push_back({id, title, message, confirm});
                     });
    QObject::connect(model_.get(), &PlansPageModel::insufficientBalance,
                     [this](const QString& title, const QString& text, bool offersTopUp) {
                       insufficient_.push_back({{}, title, text, {}, offersTopUp});
                     });
    model_->setServices(&services_);
  }

  // A new account, signed in, with the sign-up bonus of ¥5.00 and the cash given.
  void signUp(const std::string& email, std::int64_t cashFen = 0) {
    email_ = email;
    runTask(state_.authentication().registerAccount(email, "", "password1"));
    ASSERT_EQ(state_.signIn().stage(), account::AuthStage::ready);
    if (cashFen != 0) wallet(cashFen);
    runTask(state_.record().refreshAccount());
  }
  // Changes the wallet on the server only; answers it as the server keeps it.
  json wallet(std::int64_t cashFen = 0) {
    return server_.dev("POST", "/__dev/accounts/wallet", {{"email", email_}, {"cash_fen", cashFen}});
  }
  void showCatalogue() {
    model_->shown();
    ASSERT_TRUE(waitUntil([this] { return !model_->loading(); }, 10s));
    ASSERT_TRUE(model_->catalogueShown()) << model_->errorText().toStdString();
  }
  QVariantMap card(const QVariantList& cards, const QString& id) {
    for (const QVariant& entry : cards) {
      if (entry.toMap().value("id").toString() == id) return entry.toMap();
    }
    ADD_FAILURE() << "no card " << id.toStdString();
    return {};
  }
  // Confirms the purchase and waits for its outcome and the reload after it.
  void confirm(const QString& id) {
    const std::size_t before = notices_.size() + insufficient_.size();
    model_->confirmPurchase(id);
    ASSERT_TRUE(model_->purchasing());
    ASSERT_TRUE(waitUntil(
        [&] { return notices_.size() + insufficient_.size() > before && !model_->refreshing() && !model_->loading(); },
        15s));
  }
  // The purchase requests the control plane received, by their idempotency keys.
  std::vector<std::string> purchaseKeys(const std::string& id) {
    const json log = server_.dev("GET", "/__dev/log");
    return account::testing::idempotencyKeys(log, "POST", "/api/v1/plans/" + id + "/purchase");
  }
  int requestsTo(const std::string& method, const std::string& path) {
    int count = 0;
    const json log = server_.dev("GET", "/__dev/log");
    for (const json& request : log["requests"]) {
      if (request.value("method", "") == method && request.value("path", "") == path) ++count;
    }
    return count;
  }

  account::testing::DevelopmentControlPlane server_{"api.plans.test"};
  account::ControlPlaneApi api_{server_.api()};
  QTemporaryDir folder_;
  std::unique_ptr<storage::PreferencesStore> preferences_ =
      storage::PreferencesStore::load(folder_.filePath("settings.ini"));
  AppState state_{api_, *preferences_, server_.hosts(), std::make_unique<account::testing::ManualTimer>()};
  ScreenServices services_{ScreenServices::Parts{.appState = &state_}};
  std::unique_ptr<PlansPageModel> model_;
  std::string email_;
  bool browserStarts_ = true;
  std::vector<QString> opened_;
  std::vector<Notice> notices_;
  std::vector<Dialog> confirmations_;
  std::vector<Dialog> insufficient_;
};

TEST_F(PlansPage, ANewUserToppedUpBuysTheMonthThroughTheConfirmation) {
  EXPECT_EQ(model_->balance(), QStringLiteral("¥0.00")) << "no account document yet";
  EXPECT_TRUE(model_->bonusNote().isEmpty());
  signUp("buyer@example.cn", 3000);
  EXPECT_EQ(model_->balance(), QStringLiteral("¥35.00"));
  EXPECT_EQ(model_->bonusNote(), QStringLiteral("含赠送 ¥5.00"));
  EXPECT_TRUE(model_->topUpOffered());
  EXPECT_EQ(requestsTo("GET", "/api/v1/plans"), 0) << "nothing fetched before the tab shows";

  showCatalogue();
  const QVariantMap month = card(model_->plans(), "month");
  EXPECT_EQ(month.value("title").toString(), QStringLiteral("月度套餐"));
  EXPECT_EQ(month.value("summary").toString(), QStringLiteral("30 天 · 100 GB · 3 台设备同时在线"));
  EXPECT_EQ(month.value("price").toString(), QStringLiteral("¥30.00"));
  EXPECT_EQ(month.value("buttonText").toString(), QStringLiteral("开通"));
  EXPECT_TRUE(month.value("buttonEnabled").toBool());
  const QVariantMap pack = card(model_->packs(), "pack-50g");
  EXPECT_FALSE(pack.value("buttonEnabled").toBool()) << "no plan in force";
  EXPECT_FALSE(pack.value("reason").toString().isEmpty()) << "the server says why";
  model_->buy("pack-50g");
  EXPECT_TRUE(confirmations_.empty() && insufficient_.empty()) << "a disabled item starts nothing";

  model_->buy("month");
  ASSERT_EQ(confirmations_.size(), 1u);
  EXPECT_EQ(confirmations_[0].title, QStringLiteral("确认开通"));
  EXPECT_EQ(confirmations_[0].message, QStringLiteral("本次将优先抵扣赠金 ¥5.00，现金支付 ¥25.00，确认开通「月度套餐」？"));
  EXPECT_EQ(confirmations_[0].confirmText, QStringLiteral("确认开通"));
  EXPECT_EQ(requestsTo("POST", "/api/v1/plans/month/purchase"), 0) << "nothing bought before the answer";

  confirm("month");
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].text, QStringLiteral("购买成功"));
  EXPECT_FALSE(notices_[0].isError);
  EXPECT_EQ(model_->balance(), QStringLiteral("¥5.00"));
  EXPECT_TRUE(model_->bonusNote().isEmpty());
  EXPECT_TRUE(state_.entitlementUsable());
  EXPECT_TRUE(card(model_->packs(), "pack-50g").value("buttonEnabled").toBool()) << "the catalogue was reloaded";
  EXPECT_EQ(wallet()["cash"], 500);
  EXPECT_EQ(purchaseKeys("month").size(), 1u);
}

TEST_F(PlansPage, TooLittleBalanceAsksNothingAndTheServersRefusalShowsTheSameDialog) {
  signUp("poor@example.cn");
  showCatalogue();
  EXPECT_EQ(card(model_->plans(), "month").value("buttonText").toString(), QStringLiteral("开通"));
  model_->buy("quarter");
  ASSERT_EQ(insufficient_.size(), 1u);
  EXPECT_EQ(insufficient_[0].title, QStringLiteral("余额不足"));
  EXPECT_EQ(insufficient_[0].message, QStringLiteral("请前往网站充值余额后开通。"));
  EXPECT_TRUE(insufficient_[0].offersTopUp);
  EXPECT_TRUE(confirmations_.empty());

  // The wallet shrank on the server since the client last looked.
  wallet(3000);
  runTask(state_.record().refreshAccount());
  wallet(-3000);
  model_->buy("month");
  ASSERT_EQ(confirmations_.size(), 1u);
  confirm("month");
  ASSERT_EQ(insufficient_.size(), 2u);
  EXPECT_TRUE(notices_.empty()) << "the dialog, not a toast";
  EXPECT_FALSE(state_.entitlementUsable());
  EXPECT_FALSE(model_->purchasing());
}

TEST_F(PlansPage, AnAnswerLostAfterThePurchaseAndARetryMakeOneOrder) {
  signUp("retry@example.cn", 6000);
  showCatalogue();
  server_.dev("POST", "/__dev/scenarios", {{"path", "/api/v1/plans/month/purchase"},
                                           {"act_first", true},
                                           {"drop", "after_headers"},
                                           {"body", {{"data", json::object()}}},
                                           {"times", 1}});
  model_->buy("month");
  model_->confirmPurchase("month");
  ASSERT_TRUE(waitUntil([&] { return !notices_.empty() && !model_->purchasing(); }, 15s));
  EXPECT_TRUE(notices_[0].isError);
  EXPECT_EQ(notices_[0].text, QString::fromStdString(account::userMessage(account::networkFailure())));
  EXPECT_EQ(wallet()["cash"], 3500) << "the server did the purchase";

  model_->buy("month");
  ASSERT_EQ(confirmations_.size(), 2u);
  confirm("month");
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[1].text, QStringLiteral("购买成功"));
  EXPECT_EQ(wallet()["cash"], 3500) << "one order";
  const std::vector<std::string> keys = purchaseKeys("month");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], keys[1]) << "the retry names the purchase the answer was lost for";

  // Once answered, the next purchase is a new one.
  model_->buy("month");
  confirm("month");
  EXPECT_EQ(wallet()["cash"], 500);
  const std::vector<std::string> after = purchaseKeys("month");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_NE(after[2], after[0]);
}

TEST_F(PlansPage, AFailedCatalogueShowsWhyAndRetryReloadsItWithTheAccount) {
  signUp("retry-list@example.cn");
  server_.dev("POST", "/__dev/scenarios",
              {{"path", "/api/v1/plans"},
               {"status", 503},
               {"body", {{"error", {{"code", "unavailable"}, {"message", "服务繁忙，请稍后再试"}}}}},
               {"times", 1}});
  model_->shown();
  EXPECT_TRUE(model_->loading());
  ASSERT_TRUE(waitUntil([this] { return !model_->loading(); }, 10s));
  EXPECT_FALSE(model_->catalogueShown());
  EXPECT_EQ(model_->errorText(), QStringLiteral("服务繁忙，请稍后再试"));
  model_->shown();
  EXPECT_FALSE(model_->loading()) << "shown again: the failure stays until a retry";

  const int accountRequests = requestsTo("GET", "/api/v1/me");
  model_->reload();
  EXPECT_TRUE(model_->loading());
  EXPECT_TRUE(model_->errorText().isEmpty());
  EXPECT_TRUE(model_->refreshing());
  ASSERT_TRUE(waitUntil([this] { return !model_->refreshing(); }, 10s));
  EXPECT_TRUE(model_->catalogueShown());
  EXPECT_EQ(model_->plans().size(), 3);
  EXPECT_EQ(model_->packs().size(), 1);
  EXPECT_EQ(requestsTo("GET", "/api/v1/me"), accountRequests + 1) << "the account refreshed beside";
}

TEST_F(PlansPage, TopUpOpensTheSitesPageOrSaysTheBrowserCouldNotStart) {
  signUp("topup@example.cn");
  model_->openTopUp();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QStringLiteral("https://api.plans.test/app/recharge"));
  EXPECT_TRUE(notices_.empty());
  browserStarts_ = false;
  model_->openTopUp();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].text, QStringLiteral("无法打开浏览器"));
  EXPECT_TRUE(notices_[0].isError);
}

TEST_F(PlansPage, APurchaseRunsOnWhenThePageGoes) {
  signUp("leaving@example.cn", 3000);
  showCatalogue();
  server_.dev("POST", "/__dev/scenarios",
              {{"path", "/api/v1/plans/month/purchase"}, {"act_first", true}, {"delay_ms", 300}, {"times", 1}});
  model_->buy("month");
  model_->confirmPurchase("month");
  model_.reset();
  ASSERT_TRUE(waitUntil([this] { return state_.entitlementUsable(); }, 10s)) << "the purchase went on";
  EXPECT_EQ(wallet()["cash"], 500);
}

}  // namespace
}  // namespace orbiq::shell

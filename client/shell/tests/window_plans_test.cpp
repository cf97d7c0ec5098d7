// The plans tab as a user meets it, through the real application library and
// the development control plane over TLS, on an X server: a new account tops
// up, opens the tab (its loading and failed states on the way), buys the
// month through the confirmation and sees the entitlement change; too little
// balance shows both forms of "余额不足"; a purchase whose answer is lost and
// its retry, pressed through the accessible actions a screen reader uses,
// make one order on the control plane. Every state is pictured at both sizes
// and its text measured for contrast.
#include <QAccessible>
#include <QDesktopServices>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "client/account/testing/request_log_keys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "client/shell/app_entry.h"
#include "client/shell/testing/window_test_support.h"

namespace orbiq::shell {
namespace {

using nlohmann::json;
using namespace orbiq::shell::testing;

// The system browser as the tests see it: every address it was asked to open.
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  OpenedLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QStringList links;
 public slots:
  void open(const QUrl& url) { links.append(url.toString()); }
};

constexpr const char* email = "window-plans@example.cn";

class WindowPlans : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    dev("/__dev/settings", json{{"require_email_verify", false}, {"pow_difficulty", 0}});
    links_ = new OpenedLinks();
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    delete links_;
    delete server_;
  }
  void SetUp() override { ASSERT_NE(window_, nullptr); }

  static json dev(const std::string& path, const std::optional<json>& body = std::nullopt) {
    return devSurface(server_->caCertificatePem(), path, body);
  }
  // The wallet as the control plane keeps it (adding nothing unless told).
  static json wallet(std::int64_t cashFen = 0) {
    return dev("/__dev/accounts/wallet", json{{"email", email}, {"cash_fen", cashFen}});
  }
  // The idempotency key of every purchase of the item the control plane received.
  static std::vector<std::string> purchaseKeys(const std::string& id) {
    return account::testing::idempotencyKeys(dev("/__dev/log"), "POST", "/api/v1/plans/" + id + "/purchase");
  }

  static QQuickItem* shown(const QString& text) {
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = visibleItem(window_, "text", text)) != nullptr; });
    return found;
  }
  static QQuickItem* named(const QString& objectName) {
    QQuickItem* found = nullptr;
    waitFor([&] {
      found = nullptr;
      forEachItem(window_->contentItem(), [&](QQuickItem* item) {
        if (found == nullptr && item->isVisible() && item->objectName() == objectName) found = item;
      });
      return found != nullptr;
    });
    return found;
  }
  static void tab(const QString& label) {
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (entry = visibleItem(window_, "label", label)) != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(entry, "activated"));
    QTest::qWait(300);
  }
  // The plans page's view model (the library keeps its classes to itself).
  static QObject* plansModel() {
    for (QObject* object : window_->findChildren<QObject*>()) {
      if (QString(object->metaObject()->className()).endsWith(QLatin1String("PlansPageModel"))) return object;
    }
    return nullptr;
  }
  // A pull on the page: the catalogue and the account again.
  static void pull() {
    QObject* model = plansModel();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "reload"));
    ASSERT_TRUE(waitFor([model] { return !model->property("refreshing").toBool(); }));
    QTest::qWait(200);
  }
  // The page scrolled to its end, where the packs are.
  static void scrollToEnd() {
    forEachItem(window_->contentItem(), [](QQuickItem* item) {
      if (item->inherits("QQuickFlickable") && item->isVisible() && item->property("refreshing").isValid()) {
        item->setProperty("contentY", std::max(0.0, item->property("contentHeight").toDouble() - item->height()));
      }
    });
  }
  static void scrollToTop() {
    forEachItem(window_->contentItem(), [](QQuickItem* item) {
      if (item->inherits("QQuickFlickable") && item->isVisible() && item->property("refreshing").isValid()) {
        item->setProperty("contentY", 0.0);
      }
    });
  }
  // Clicks the visible, enabled button showing the text (a dialog's title may read the same).
  static void pressShowing(const QString& text) {
    QQuickItem* button = nullptr;
    ASSERT_TRUE(waitFor([&] {
      button = nullptr;
      forEachItem(window_->contentItem(), [&](QQuickItem* item) {
        if (button == nullptr && item->isVisible() && item->isEnabled() && item->property("text").toString() == text &&
            item->metaObject()->indexOfSignal("clicked()") >= 0) {
          button = item;
        }
      });
      return button != nullptr;
    })) << text.toStdString();
    QTest::qWait(250);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
  }
  static bool dialogOpen(const QString& objectName) {
    QObject* dialog = window_->findChild<QObject*>(objectName);
    return dialog != nullptr && dialog->property("opened").toBool();
  }

  // The accessible button with that name, as a screen reader finds it.
  static QAccessibleInterface* accessibleButton(const QString& name) {
    QAccessibleInterface* found = nullptr;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      if (node == nullptr || found != nullptr || node->state().invisible) return;
      if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == name) {
        found = node;
        return;
      }
      for (int index = 0; index < node->childCount(); ++index) walk(node->child(index));
    };
    walk(QAccessible::queryAccessibleInterface(window_));
    return found;
  }
  // The accessible press, as the AT-SPI bridge performs it.
  static void accessiblePress(const QString& name) {
    QAccessibleInterface* control = nullptr;
    ASSERT_TRUE(waitFor([&] { return (control = accessibleButton(name)) != nullptr && !control->state().disabled; }))
        << name.toStdString() << " is not in the accessible tree as a button";
    ASSERT_NE(control->actionInterface(), nullptr) << name.toStdString();
    ASSERT_TRUE(control->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << name.toStdString();
    QTest::qWait(250);
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  // Every button and indicator on show has a name.
  static void expectEveryControlNamed() {
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      if (node == nullptr || node->state().invisible) return;
      const QAccessible::Role role = node->role();
      if (role == QAccessible::Button || role == QAccessible::Indicator || role == QAccessible::ProgressBar ||
          role == QAccessible::ScrollBar) {
        EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty()) << "an unnamed control of role " << role;
      }
      for (int index = 0; index < node->childCount(); ++index) walk(node->child(index));
    };
    walk(QAccessible::queryAccessibleInterface(window_));
  }

  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
  static inline OpenedLinks* links_ = nullptr;
};

TEST_F(WindowPlans, ANewUserTopsUpAndBuysTheMonthThroughTheConfirmation) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  ASSERT_NO_FATAL_FAILURE(registerWithoutVerification(window_, QString::fromLatin1(email)));
  ASSERT_NE(shown(QStringLiteral("当前没有可用的套餐或时长")), nullptr) << "the home page without a plan";

  wallet(3000);
  // The first catalogue request is slow and then refused, and so are its
  // repeats on the other two brand hosts.
  const json busy = {{"error", {{"code", "unavailable"}, {"message", "服务繁忙，请稍后再试"}}}};
  dev("/__dev/scenarios",
      json{{"path", "/api/v1/plans"}, {"delay_ms", 5000}, {"status", 503}, {"body", busy}, {"times", 1}});
  dev("/__dev/scenarios", json{{"path", "/api/v1/plans"}, {"status", 503}, {"body", busy}, {"times", 2}});
  tab(QStringLiteral("套餐"));
  checkPicture(window_, "plans-loading", named(QStringLiteral("plansLoading")));
  QQuickItem* failure = shown(QStringLiteral("服务繁忙，请稍后再试"));
  ASSERT_NE(failure, nullptr);
  checkPicture(window_, "plans-failed", failure);

  // The retry brings the catalogue and, beside it, the topped-up wallet.
  pressButton(window_, QStringLiteral("重试"));
  ASSERT_NE(shown(QStringLiteral("¥35.00")), nullptr) << "the account refreshed with the catalogue";
  ASSERT_NE(shown(QStringLiteral("含赠送 ¥5.00")), nullptr);
  ASSERT_NE(shown(QStringLiteral("时长套餐")), nullptr);
  ASSERT_NE(shown(QStringLiteral("30 天 · 100 GB · 3 台设备同时在线")), nullptr);
  EXPECT_NE(named(QStringLiteral("topUpButton")), nullptr) << "online top-up is offered";
  QQuickItem* reason = named(QStringLiteral("itemReason"));
  ASSERT_NE(reason, nullptr) << "the pack cannot be bought without a plan, and says why";
  checkPicture(window_, "plans-catalogue", reason, false, scrollToEnd);
  scrollToTop();
  checkPicture(window_, "plans-catalogue-top", shown(QStringLiteral("时长套餐")));

  // "充值" opens the site's top-up page.
  pressButton(window_, QStringLiteral("充值"));
  ASSERT_TRUE(waitFor([] { return !links_->links.isEmpty(); }));
  EXPECT_TRUE(links_->links.last().endsWith(QStringLiteral("/app/recharge"))) << links_->links.last().toStdString();

  pressButton(window_, QStringLiteral("开通"));  // the month comes first
  ASSERT_TRUE(waitFor([] { return dialogOpen(QStringLiteral("purchaseConfirmation")); }));
  QQuickItem* question = shown(QStringLiteral("本次将优先抵扣赠金 ¥5.00，现金支付 ¥25.00，确认开通「月度套餐」？"));
  ASSERT_NE(question, nullptr);
  checkPicture(window_, "plans-confirmation", question, true);
  pressShowing(QStringLiteral("确认开通"));
  QQuickItem* success = shown(QStringLiteral("购买成功"));
  ASSERT_NE(success, nullptr);
  checkPicture(window_, "plans-success", success);
  ASSERT_NE(shown(QStringLiteral("¥5.00")), nullptr) << "the wallet after the purchase";
  EXPECT_EQ(wallet()["cash"], 500);
  EXPECT_EQ(purchaseKeys("month").size(), 1u);

  tab(QStringLiteral("首页"));
  EXPECT_NE(shown(QStringLiteral("月度套餐")), nullptr) << "the entitlement card names the plan";
  EXPECT_NE(shown(QStringLiteral("到期时间")), nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("当前没有可用的套餐或时长")), nullptr);
  tab(QStringLiteral("套餐"));
}

TEST_F(WindowPlans, TooLittleBalanceShowsBothFormsOfTheDialog) {
  // ¥5.00 left: the month is out of reach, and no request goes out for it.
  const std::size_t purchasesBefore = purchaseKeys("month").size();
  pressButton(window_, QStringLiteral("开通"));
  ASSERT_TRUE(waitFor([] { return dialogOpen(QStringLiteral("insufficientBalanceDialog")); }));
  QQuickItem* toWebsite = shown(QStringLiteral("请前往网站充值余额后开通。"));
  ASSERT_NE(toWebsite, nullptr);
  EXPECT_NE(shown(QStringLiteral("余额不足")), nullptr);
  checkPicture(window_, "plans-insufficient-top-up", toWebsite, true);
  const qsizetype linksBefore = links_->links.size();
  pressButton(window_, QStringLiteral("前往充值"));
  ASSERT_TRUE(waitFor([&] { return links_->links.size() > linksBefore; })) << "the top-up page opened";
  EXPECT_TRUE(links_->links.last().endsWith(QStringLiteral("/app/recharge")));
  ASSERT_TRUE(waitFor([] { return !dialogOpen(QStringLiteral("insufficientBalanceDialog")); }));
  EXPECT_EQ(purchaseKeys("month").size(), purchasesBefore);

  // An account without online top-up is sent to customer service instead.
  dev("/__dev/scenarios",
      json{{"path", "/api/v1/me"},
           {"times", 1},
           {"body",
            {{"data",
              {{"user", {{"id", "1"}, {"short_no", "100001"}, {"email", email}, {"email_verified", true},
                         {"status", "active"}, {"needs_terms", false}, {"terms_version", "2026-01"}}},
               {"entitlement", {{"state", "none"}}},
               {"wallet", {{"cash", 500}, {"bonus", 0}}},
               {"capabilities", {{"purchase_ui", true}, {"topup_link", false}}}}}}}});
  pull();
  ASSERT_TRUE(waitFor([] { return visibleItem(window_, "text", QStringLiteral("充值")) == nullptr; }))
      << "no top-up button without online top-up";
  pressButton(window_, QStringLiteral("开通"));
  ASSERT_TRUE(waitFor([] { return dialogOpen(QStringLiteral("insufficientBalanceDialog")); }));
  QQuickItem* toSupport = shown(QStringLiteral("当前可用余额不足，请在“我的 → 在线客服”联系客服协助充值。"));
  ASSERT_NE(toSupport, nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("前往充值")), nullptr);
  checkPicture(window_, "plans-insufficient-support", toSupport, true);
  pressButton(window_, QStringLiteral("知道了"));
  ASSERT_TRUE(waitFor([] { return !dialogOpen(QStringLiteral("insufficientBalanceDialog")); }));
  pull();
  EXPECT_NE(named(QStringLiteral("topUpButton")), nullptr) << "the real account again";
}

TEST_F(WindowPlans, AScreenReaderBuysAgainAfterTheAnswerWasLostAndMakesOneOrder) {
  wallet(6000);
  pull();
  ASSERT_NE(shown(QStringLiteral("¥65.00")), nullptr);
  QAccessible::setActive(true);
  QTest::qWait(100);
  expectEveryControlNamed();

  // The purchase is done, but its answer breaks off, and so do the client's
  // repeats on the other two brand hosts.
  dev("/__dev/scenarios", json{{"path", "/api/v1/plans/month/purchase"},
                               {"act_first", true},
                               {"drop", "after_headers"},
                               {"body", {{"data", json::object()}}},
                               {"times", 3}});
  const std::size_t before = purchaseKeys("month").size();
  accessiblePress(QStringLiteral("开通 月度套餐"));
  ASSERT_TRUE(waitFor([] { return dialogOpen(QStringLiteral("purchaseConfirmation")); }));
  expectEveryControlNamed();
  accessiblePress(QStringLiteral("确认开通"));
  ASSERT_NE(shown(QStringLiteral("网络连接失败，请检查网络后重试")), nullptr) << "the lost answer as an error";
  EXPECT_EQ(wallet()["cash"], 3500) << "the control plane did the purchase";

  accessiblePress(QStringLiteral("开通 月度套餐"));
  ASSERT_TRUE(waitFor([] { return dialogOpen(QStringLiteral("purchaseConfirmation")); }));
  accessiblePress(QStringLiteral("确认开通"));
  ASSERT_NE(shown(QStringLiteral("购买成功")), nullptr);
  EXPECT_EQ(wallet()["cash"], 3500) << "one order for both attempts";
  const std::vector<std::string> keys = purchaseKeys("month");
  ASSERT_GE(keys.size(), before + 2);
  for (std::size_t index = before + 1; index < keys.size(); ++index) {
    EXPECT_EQ(keys[index], keys[before]) << "the retry named the purchase whose answer was lost";
  }
  ASSERT_NE(shown(QStringLiteral("¥35.00")), nullptr);
}

}  // namespace
}  // namespace orbiq::shell

#include "window_plans_test.moc"

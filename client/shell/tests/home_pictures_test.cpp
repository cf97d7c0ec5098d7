// The home page as drawn under Xvfb in the theme ORBIQ_THEME names, in the
// page area of the default and the smallest window, in every state the
// tunnel can show: disconnected with announcements and notices, connecting,
// connected, each failure kind, and offline. Each picture is kept as an
// artifact and checked for what a fault would change: not blank, the surface
// behind the page, and ink where the state's own text is.
#include "client/shell/screens/view_model_types.h"
#include "client/shell/theme_palette.h"
#include "client/shell/testing/text_contrast_check.h"
#include "client/shell/testing/focus_walk.h"
#include "client/shell/testing/window_test_support.h"
#include "client/shell/tests/home_stand.h"
#include "client/testing/artifact_path.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <set>

namespace orbiq::shell {
namespace {

using namespace orbiq::shell::testing;
using connection::FailureKind;
using connection::TunnelFailure;

// The page area: the window less the 168 px sidebar and the 34 px title bar.
constexpr QSize pageSizes[] = {{920 - 168, 640 - 34}, {760 - 168, 560 - 34}};

// The page on the theme's surface, as the shell places it.
constexpr const char* host = R"(
import QtQuick
import QtQuick.Controls.Material
import Orbiq.ViewModels
Rectangle {
    id: root
    property QtObject services
    property bool dark
    Material.theme: dark ? Material.Dark : Material.Light
    Material.primary: Theme.accent
    Material.accent: Theme.accent
    Material.background: Theme.surface
    Binding {
        target: Theme
        property: "dark"
        value: root.dark
    }
    color: Material.background
    HomePage {
        anchors.fill: parent
        services: root.services
    }
}
)";

class HomePictures : public HomeStand {
 protected:
  HomePictures() {
    static const bool once = [] {
      // Dialogs open on the window's overlay, outside the host item: the theme
      // reaches them from the style's setting, as the window's does in the product.
      qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", dark() ? "Dark" : "Light");
      QQuickStyle::setStyle(QStringLiteral("Material"));
      registerViewModelTypes();
      return true;
    }();
    (void)once;
    QQmlComponent component(&engine_);
    component.setData(host, QUrl::fromLocalFile(QStringLiteral(ORBIQ_SHELL_QML_DIR "/HomePicture.qml")));
    root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("services"), QVariant::fromValue(static_cast<QObject*>(&services_))},
         {QStringLiteral("dark"), dark()}})));
    EXPECT_NE(root_, nullptr) << component.errorString().toStdString();
    if (root_) root_->setParentItem(window_.contentItem());
    window_.show();
  }

  static bool dark() { return qEnvironmentVariable("ORBIQ_THEME") == QLatin1String("dark"); }

  // Both sizes, saved and checked; ink is the visible item showing that text,
  // or the one with that object name when a name is given. Under a modal
  // dialog the page is dimmed.
  // scrolled: the page scrolled to its end, where the entitlement card is.
  void picture(const std::string& state, const QString& text, bool dimmed = false, const QString& name = {},
               bool scrolled = false) {
    ASSERT_NE(root_, nullptr);
    const QColor surface(QLatin1String(themePalette(dark()).surface.data()));
    for (const QSize size : pageSizes) {
      SCOPED_TRACE(state + " " + std::to_string(size.width()));
      window_.resize(size);
      root_->setSize(size);
      if (scrolled) {
        QTest::qWait(300);
        forEachItem(root_.get(), [](QQuickItem* item) {
          if (item->inherits("QQuickFlickable") && item->isVisible()) {
            item->setProperty("contentY", std::max(0.0, item->property("contentHeight").toDouble() - item->height()));
          }
        });
      }
      QQuickItem* ink = nullptr;
      ASSERT_TRUE(waitFor([&] {
        ink = nullptr;
        forEachItem(window_.contentItem(), [&](QQuickItem* item) {
          if (ink == nullptr && item->isVisible() &&
              (name.isEmpty() ? item->property("text").toString() == text : item->objectName() == name)) {
            ink = item;
          }
        });
        return ink != nullptr;
      })) << text.toStdString();
      const qreal scale = window_.devicePixelRatio();
      QRectF area;
      QRect inkArea;
      // Layout and the first frame at this size; a loaded machine may need longer.
      // Where the ink is is read again each time: a dialog centres itself anew
      // once the resized window is laid out.
      QImage image;
      for (int waited = 0; waited <= 4000; waited += 200) {
        QTest::qWait(waited == 0 ? 300 : 200);
        area = ink->mapRectToScene(QRectF(0, 0, ink->width(), ink->height()));
        inkArea = QRectF(area.topLeft() * scale, area.size() * scale).toRect();
        image = window_.grabWindow().convertToFormat(QImage::Format_ARGB32);
        if (inkPixels(image, inkArea, surface) > 20) break;
      }
      if (!testing_support::artifactPath.empty()) {
        image.save(QString::fromStdString(testing_support::artifactPath + "-home-page-" + state + "-" +
                                          std::to_string(size.width() + 168) + ".png"));
      }
      std::set<QRgb> colours;
      for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
      }
      EXPECT_GT(colours.size(), 20u) << "blank";
      const QColor corner = image.pixelColor(QPoint(4, 4) * scale);
      if (dimmed) {
        EXPECT_LT(corner.lightness(), surface.lightness()) << "not dimmed";
      } else {
        EXPECT_LE(colourDistance(corner, surface), 12) << "no surface";
      }
      EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(area)) << "cut off";
      EXPECT_GT(inkPixels(image, inkArea, surface), 20);
      expectReadableText(&window_, image, "home page " + state + " " + std::to_string(size.width() + 168), dimmed);
    }
  }

  QQmlEngine engine_;
  QQuickWindow window_;
  std::unique_ptr<QQuickItem> root_;
};

TEST_F(HomePictures, DisconnectedWithAnnouncementNoticesAndBonus) {
  // Longer than the card's four lines: the dialog shows it whole.
  QString body = QStringLiteral("维护期间部分节点可能短暂不可用，给您带来不便敬请谅解。");
  for (int paragraph = 1; paragraph <= 12; ++paragraph) {
    body += QStringLiteral("\n第 %1 段：维护完成后请重新连接，如仍无法使用请联系在线客服。").arg(paragraph);
  }
  publicConfig({{"announcements", json::array({{{"id", "a1"}, {"title", "今晚 23:00 线路维护"},
                                                 {"body", body.toStdString()}}})}});
  accountDocument({{"notices", json::array({{{"kind", "traffic"}, {"text", "本周期流量剩余 10%"}},
                                            {{"kind", "expiry"}, {"text", "套餐将于 3 天后到期"}}})},
                   {"wallet", {{"bonus", 2500}}},
                   {"entitlement", {{"state", "active"}, {"is_trial", true}}}});
  picture("announcement", QStringLiteral("今晚 23:00 线路维护"));

  // The keyboard reaches every control of the full page, the card among them,
  // and Enter on the card shows the whole body, selectable, in a dialog.
  window_.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  QAccessible::setActive(true);
  expectKeyboardReachesEveryControl(&window_);
  ASSERT_TRUE(tabTo(&window_, QStringLiteral("今晚 23:00 线路维护"))) << "Tab never reaches the card";
  picture("announcement-focused", QStringLiteral("今晚 23:00 线路维护"));
  QTest::keyClick(&window_, Qt::Key_Return);
  QObject* popup = nullptr;
  ASSERT_TRUE(waitFor([&] {
    popup = root_->findChild<QObject*>(QStringLiteral("announcementDialog"));
    return popup != nullptr && popup->property("opened").toBool();
  })) << "Enter on the card opened nothing";
  picture("announcement-dialog", {}, true, QStringLiteral("announcementScroll"));
  QQuickItem* text = nullptr;
  forEachItem(window_.contentItem(), [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("announcementBody") && item->isVisible()) text = item;
  });
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->property("text").toString(), body);
  EXPECT_TRUE(text->property("selectByMouse").toBool());
  EXPECT_TRUE(text->property("readOnly").toBool());
  ASSERT_TRUE(QMetaObject::invokeMethod(popup, "close"));
  QTest::qWait(300);
  picture("disconnected", QStringLiteral("未连接"));
}

// The reminder the model raises opens its dialog with the text, and the plans
// choice only when purchases are offered; a second reminder reuses the dialog.
TEST_F(HomePictures, ExpiryReminderDialogWithAndWithoutThePlansChoice) {
  QObject* model = root_->findChild<QObject*>(QStringLiteral("homeScreenModel"));
  ASSERT_NE(model, nullptr);
  const auto raise = [&](const QString& text, bool plansOffered) {
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "expiryReminderRaised", Q_ARG(QString, text), Q_ARG(bool, plansOffered)));
  };
  const auto plansChoiceShown = [&] {
    QQuickItem* found = nullptr;
    forEachItem(window_.contentItem(), [&](QQuickItem* item) {
      if (item->isVisible() && item->property("text").toString() == QStringLiteral("查看套餐")) found = item;
    });
    return found != nullptr;
  };
  QObject* popup = nullptr;
  const auto opened = [&] {
    popup = root_->findChild<QObject*>(QStringLiteral("expiryReminderDialog"));
    return popup != nullptr && popup->property("opened").toBool();
  };
  raise(QStringLiteral("套餐将于 3 天后到期"), true);
  ASSERT_TRUE(waitFor(opened)) << "the reminder opened no dialog";
  picture("expiry-reminder", QStringLiteral("套餐将于 3 天后到期"), true);
  EXPECT_TRUE(plansChoiceShown());
  ASSERT_TRUE(QMetaObject::invokeMethod(popup, "close"));
  ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));

  raise(QStringLiteral("套餐将于明天到期"), false);
  ASSERT_TRUE(waitFor(opened));
  picture("expiry-reminder-without-plans", QStringLiteral("套餐将于明天到期"), true);
  EXPECT_FALSE(plansChoiceShown());
}

TEST_F(HomePictures, ConnectingThenConnected) {
  helper_.startGate = std::make_shared<runtime::Latch>();
  model_.toggle();
  ASSERT_TRUE(waitUntil([this] { return tunnel_.state() == connection::TunnelState::connecting; }, 10s));
  picture("connecting", QStringLiteral("正在建立安全连接…"));
  helper_.startGate->set();
  ASSERT_TRUE(waitUntil([this] { return tunnel_.state() == connection::TunnelState::connected; }, 10s));
  picture("connected", QStringLiteral("已连接  00:00"));
  runTask(tunnel_.disconnect());
}

TEST_F(HomePictures, EachFailureKindWithItsSteps) {
  publicConfig({{"free", {{"enabled", true}, {"can_claim", true}, {"minutes", 30}}},
                {"capabilities", {{"topup_link", true}}}});
  const std::pair<FailureKind, const char*> kinds[] = {
      {FailureKind::permissionDenied, "permission-denied"}, {FailureKind::noEntitlement, "no-entitlement"},
      {FailureKind::expired, "expired"},                    {FailureKind::exhausted, "exhausted"},
      {FailureKind::disabled, "disabled"},                  {FailureKind::clockSkew, "clock-skew"},
      {FailureKind::noNodes, "no-nodes"},                   {FailureKind::configExpired, "config-expired"},
      {FailureKind::configUnavailable, "config-unavailable"}, {FailureKind::helperUnavailable, "helper-unavailable"},
      {FailureKind::engineFailed, "engine-failed"},         {FailureKind::network, "network"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    const std::optional<std::string> detail =
        kind == FailureKind::engineFailed ? std::optional<std::string>("tun interface not up") : std::nullopt;
    runTask(tunnel_.disconnect(TunnelFailure{kind, detail}));
    ASSERT_TRUE(model_.failureShown());
    picture(std::string("failure-") + name, model_.failureMessage());
  }
}

// Free time that cannot be claimed yet: the disabled claim button is the only
// place that says why, so it must still read.
TEST_F(HomePictures, FreeTimeNotYetClaimable) {
  accountDocument({{"entitlement", {{"state", "none"}}},
                   {"free", {{"enabled", true},
                             {"minutes", 60},
                             {"can_claim", false},
                             {"reason", "exhausted_paid"},
                             {"window", {{"start", "10:00"}, {"end", "22:00"}}}}}});
  picture("free-time-not-claimable", QStringLiteral("本周期流量已用完，暂不可领取"), false, {}, true);
}

TEST_F(HomePictures, Offline) {
  state_.record().setOffline(true);
  picture("offline", QStringLiteral("暂时无法连接服务器，正在使用本地缓存"));
}

}  // namespace
}  // namespace orbiq::shell

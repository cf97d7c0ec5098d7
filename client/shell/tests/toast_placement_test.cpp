// Where a toast lands, measured from the items' geometry: a refused password
// reset is an error toast over the sign-in screen, and at the start size and
// at the minimum size it must cover no control of that screen (so the user
// can still sign in or register while it shows). Through the real application library and the
// development control plane, on an X server; each state pictured.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/shell/app_entry.h"
#include "client/shell/testing/window_test_support.h"

namespace orbiq::shell {
namespace {

using nlohmann::json;
using namespace orbiq::shell::testing;

// What of the item shows in the scene: its rectangle cut by every clipping
// ancestor (a scrolled page hides what lies outside its view).
QRectF shownRect(QQuickItem* item) {
  QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  for (QQuickItem* ancestor = item->parentItem(); ancestor != nullptr; ancestor = ancestor->parentItem()) {
    if (ancestor->clip()) rect &= ancestor->mapRectToScene(QRectF(0, 0, ancestor->width(), ancestor->height()));
  }
  return rect;
}

bool within(QQuickItem* item, QQuickItem* ancestor) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item == ancestor) return true;
  }
  return false;
}

class ToastPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    devSurface(server_->caCertificatePem(), "/__dev/settings", json{{"pow_difficulty", 0}});
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    delete server_;
  }

  // A password reset the server refuses with a long message, asked from the
  // sign-in screen: the error toast's text item.
  static QQuickItem* refusedReset() {
    devSurface(server_->caCertificatePem(), "/__dev/scenarios",
               json{{"path", "/api/v1/auth/password/forgot"},
                    {"times", 1},
                    {"status", 400},
                    {"body", {{"error", {{"code", "mail_unavailable"}, {"message", message}}}}}});
    pressButton(window_, QStringLiteral("忘记密码"));
    setField(window_, QStringLiteral("注册邮箱"), QStringLiteral("toast@example.com"));
    pressButton(window_, QStringLiteral("发送重置邮件"));
    QQuickItem* text = nullptr;
    waitFor([&] {
      text = visibleItem(window_, "text", QString::fromUtf8(message));
      return text != nullptr && text->parentItem() != nullptr && text->parentItem()->parentItem() != nullptr &&
             text->parentItem()->parentItem()->opacity() >= 1.0;  // past the popup's fade-in
    });
    return text;
  }

  // The controls on show that the toast (its text's popup) lies over, by name.
  static QStringList coveredControls(QQuickItem* toastText) {
    QQuickItem* popup = toastText->parentItem()->parentItem();
    const QRectF toast = shownRect(popup);
    QStringList covered;
    forEachItem(window_->contentItem(), [&](QQuickItem* item) {
      if (!item->isVisible() || !item->isEnabled() || !item->activeFocusOnTab() || within(item, popup)) return;
      const QRectF control = shownRect(item);
      if (control.isEmpty() || !control.intersects(toast)) return;
      const QString name = item->property("text").toString();
      covered << (name.isEmpty() ? QString::fromUtf8(item->metaObject()->className()) : name);
    });
    return covered;
  }

  static constexpr const char* message = "邮件服务维护中，暂时无法发送重置邮件，请稍后再试";
  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
};

TEST_F(ToastPlacement, AnErrorToastOverSignInCoversNoControl) {
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  ASSERT_TRUE(waitFor([] { return visibleItem(window_, "text", QStringLiteral("没有账号？立即注册")) != nullptr; }));
  for (const QSize size : {QSize(920, 640), QSize(760, 560)}) {
    SCOPED_TRACE(size.width());
    window_->resize(size);
    QTest::qWait(400);
    QQuickItem* toast = refusedReset();
    ASSERT_NE(toast, nullptr) << "no toast for the refused reset";
    const QStringList covered = coveredControls(toast);
    EXPECT_TRUE(covered.isEmpty()) << "the toast covers " << covered.join(QStringLiteral(", ")).toStdString();
    // Until it has gone, so the next one starts afresh.
    ASSERT_TRUE(waitFor([&] { return visibleItem(window_, "text", QString::fromUtf8(message)) == nullptr; }, 8000));
  }
  window_->resize(QSize(920, 640));
  QTest::qWait(400);
  QQuickItem* toast = refusedReset();
  ASSERT_NE(toast, nullptr);
  checkPicture(window_, "sign-in-error-toast", toast);
}

}  // namespace
}  // namespace orbiq::shell

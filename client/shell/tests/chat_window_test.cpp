// The chat screen as a user meets it: the real composition and QML (read from
// the source folder) against the development control plane on 127.0.0.2,
// under Xvfb. Text and images go out from the window, a refused file says
// why, staff messages arrive live and count on the sidebar's badge while a
// tab shows, a dropped stream loses and doubles nothing, 300 messages of
// history come page by page under the mouse wheel, a link opens only after
// its confirmation, a screen reader sends a message; every state pictured in
// both sizes and checked for contrast.
#include "client/runtime/detached.h"
#include "client/shell/app_state.h"
#include "client/shell/composition.h"
#include "client/shell/screens/chat_message_list.h"
#include "client/shell/screens/chat_page_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/view_model_types.h"
#include "client/shell/testing/encoded_image.h"
#include "client/shell/testing/window_test_support.h"
#include "client/account/authentication_flow.h"
#include "client/support/chat_service.h"

#include <QAccessible>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QPointer>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orbiq::shell {
namespace {

using nlohmann::json;
using namespace orbiq::shell::testing;

class ChatWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    ca_ = server_->caCertificatePem();
    devSurface(ca_, "/__dev/settings", json{{"pow_difficulty", 0}, {"require_email_verify", false}});
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQuickWindow::setDefaultAlphaBuffer(true);
    composition_ = new Composition(qApp);
    registerViewModelTypes();
    services_ = new ScreenServices(
        ScreenServices::Parts{&composition_->appState(), &composition_->tunnel(), &composition_->configStore(),
                              &composition_->preferences(), &composition_->updates(), &composition_->chat()},
        composition_);
    engine_ = new QQmlApplicationEngine(qApp);
    engine_->setInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue<QObject*>(&composition_->appState())},
         {QStringLiteral("services"), QVariant::fromValue<QObject*>(services_)},
         {QStringLiteral("chatService"), QVariant::fromValue<QObject*>(&composition_->chat())},
         {QStringLiteral("themeChoice"), qEnvironmentVariable("ORBIQ_THEME")}});
    engine_->load(QUrl::fromLocalFile(QStringLiteral(ORBIQ_SHELL_QML_DIR "/Main.qml")));
    if (engine_->rootObjects().isEmpty()) return;
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    window_->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window_->resize(920, 640);
    window_->show();
    runtime::startDetached(composition_->bootstrap());
  }

  // The account registered once, from the sign-in screen to the shell.
  static void signedIn() {
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    static bool registered = false;
    if (!registered) {
      ASSERT_NE(showing(QStringLiteral("登录")), nullptr);
      runtime::startDetached(composition_->appState().authentication().registerAccount(email_, "", "password1"));
      registered = true;
    }
    ASSERT_NE(showing(QStringLiteral("首页")), nullptr);
  }

  static json staff(const std::string& body, const json& extra = json::object()) {
    json message = {{"email", email_}, {"body", body}};
    message.update(extra);
    return devSurface(ca_, "/__dev/cs/messages", message);
  }

  static ChatPageModel* chatModel() {
    ChatPageModel* found = nullptr;
    forEachItem(window_->contentItem(), [&](QQuickItem* item) {
      if (found == nullptr) {
        found = item->findChild<ChatPageModel*>(QStringLiteral("chatPageModel"), Qt::FindDirectChildrenOnly);
      }
    });
    return found;
  }
  static QQuickItem* named(const QString& name) {
    QQuickItem* found = nullptr;
    forEachItem(window_->contentItem(), [&](QQuickItem* item) {
      if (found == nullptr && item->isVisible() && item->objectName() == name) found = item;
    });
    return found;
  }
  static QQuickItem* showing(const QString& text) {
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = visibleItem(window_, "text", text)) != nullptr; });
    return found;
  }
  static QQuickItem* list() { return named(QStringLiteral("chatMessages")); }
  static int rows() { return list() ? list()->property("count").toInt() : -1; }

  void openChat() {
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (entry = visibleItem(window_, "label", QStringLiteral("客服"))) != nullptr; }));
    QTest::qWait(250);
    QMetaObject::invokeMethod(entry, "activated");
    ASSERT_TRUE(waitFor([&] { return chatModel() != nullptr && list() != nullptr; }));
    ChatPageModel* model = chatModel();
    model->setImagePicker([this]() -> QCoro::Task<std::optional<QString>> { co_return picked_; });
    model->setLinkOpener([this](const QString& address) {
      opened_.append(address);
      return true;
    });
    ASSERT_TRUE(waitFor([] { return !composition_->chat().loading(); }));
  }
  void closeChat() {
    QQuickItem* back = named(QStringLiteral("backButton"));
    ASSERT_NE(back, nullptr);
    QMetaObject::invokeMethod(back, "clicked");
    ASSERT_TRUE(waitFor([] { return chatModel() == nullptr; }));
    QTest::qWait(300);
  }
  void typeAndEnter(const QString& text) {
    QQuickItem* input = named(QStringLiteral("chatInput"));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    // Chinese cannot be typed key by key here: the text goes in whole, Enter by its key.
    input->setProperty("text", text);
    QTest::keyClick(window_, Qt::Key_Return);
  }
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  // A real wheel turn over the middle of the list: towards the older messages.
  void wheelUp(int notches) {
    QQuickItem* view = list();
    const QPointF centre = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
    QWheelEvent wheel(centre, window_->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The view measures the wheel's speed by the events' times, as a mouse's are stamped.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    wheel.setTimestamp(static_cast<quint64>(clock.elapsed()) + 1000);
    QCoreApplication::sendEvent(window_, &wheel);
  }
  QString toast() {
    QQuickItem* text = named(QStringLiteral("toastText"));
    return text ? text->property("text").toString() : QString();
  }

  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline std::string ca_;
  static inline Composition* composition_ = nullptr;
  static inline ScreenServices* services_ = nullptr;
  static inline QQmlApplicationEngine* engine_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
  static inline const std::string email_ = "chat-window@example.com";
  QTemporaryDir folder_;
  std::optional<QString> picked_;
  QStringList opened_;
};

TEST_F(ChatWindow, ChatFromTheWindow) {
  ASSERT_NO_FATAL_FAILURE(signedIn());

  // An empty conversation: the greeting above it, the title from the site.
  openChat();
  QQuickItem* greeting = showing(QStringLiteral("你好，有什么可以帮你？"));
  ASSERT_NE(greeting, nullptr);
  EXPECT_NE(showing(QStringLiteral("Orbiq 客服")), nullptr);
  EXPECT_NE(named(QStringLiteral("agentApplicationButton")), nullptr) << "the feature is on";
  checkPicture(window_, "chat-empty", greeting);

  // Text by Enter; blank Enter sends nothing.
  typeAndEnter(QStringLiteral("   "));
  QTest::qWait(300);
  EXPECT_EQ(rows(), 0);
  typeAndEnter(QStringLiteral("你好，我的订阅无法连接"));
  ASSERT_TRUE(waitFor([] { return rows() == 1; }));
  EXPECT_NE(showing(QStringLiteral("你好，我的订阅无法连接")), nullptr);
  EXPECT_TRUE(named(QStringLiteral("chatInput"))->property("text").toString().isEmpty());

  // Images: PNG and JPEG go out and show; a file over the limit is refused.
  picked_ = file(QStringLiteral("screen.png"), encodedImage("PNG", QSize(640, 400), QColor(40, 110, 190)));
  QMetaObject::invokeMethod(named(QStringLiteral("sendImageButton")), "clicked");
  ASSERT_TRUE(waitFor([] { return rows() == 2; }));
  picked_ = file(QStringLiteral("photo.jpg"), encodedImage("JPG", QSize(300, 600), QColor(200, 90, 40)));
  QMetaObject::invokeMethod(named(QStringLiteral("sendImageButton")), "clicked");
  ASSERT_TRUE(waitFor([] { return rows() == 3; }));
  int drawn = 0;
  ASSERT_TRUE(waitFor([&] {
    drawn = 0;
    forEachItem(window_->contentItem(), [&](QQuickItem* item) {
      if (item->inherits("orbiq::shell::ChatImageView") && item->isVisible() && item->property("status").toInt() == 1) ++drawn;
    });
    return drawn == 2;
  })) << drawn;
  picked_ = file(QStringLiteral("huge.png"), QByteArray(5'242'881, 'x').replace(0, 8, "\x89PNG\r\n\x1A\n"));
  QMetaObject::invokeMethod(named(QStringLiteral("sendImageButton")), "clicked");
  ASSERT_TRUE(waitFor([&] { return toast() == QStringLiteral("图片不能超过 5MB"); }));
  EXPECT_EQ(rows(), 3);

  // Staff answer live, with a link.
  staff("请打开 https://help.example.com/faq（常见问题），或者稍等。");
  ASSERT_TRUE(waitFor([] { return rows() == 4; }));
  EXPECT_EQ(composition_->chat().unread(), 0) << "the chat shows";
  // The refusal's toast gone first, so that it stands under no dialog.
  ASSERT_TRUE(waitFor([&] { return toast().isEmpty(); }));
  QQuickItem* link = showing(QStringLiteral("https://help.example.com/faq"));
  ASSERT_NE(link, nullptr);
  checkPicture(window_, "chat-conversation", link);

  // The link: cancelled opens nothing; confirmed opens it once. Back at the
  // start size the newest messages are still in view.
  QTest::qWait(300);
  EXPECT_TRUE(list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height()))
                  .contains(link->mapRectToScene(QRectF(0, 0, link->width(), link->height()))));
  const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  QQuickItem* confirmation = showing(QStringLiteral("打开外部链接"));
  ASSERT_NE(confirmation, nullptr);
  EXPECT_NE(showing(QStringLiteral("即将在浏览器中打开：\nhttps://help.example.com/faq\n\n请确认链接可信后再继续。")), nullptr);
  checkPicture(window_, "chat-link-confirmation", confirmation, true);
  pressButton(window_, QStringLiteral("取消"));
  QTest::qWait(400);
  EXPECT_TRUE(opened_.isEmpty());
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  ASSERT_NE(showing(QStringLiteral("打开外部链接")), nullptr);
  pressButton(window_, QStringLiteral("打开"));
  ASSERT_TRUE(waitFor([&] { return opened_.size() == 1; }));
  EXPECT_EQ(opened_[0], QStringLiteral("https://help.example.com/faq"));

  // The zoom view of a drawn image.
  QQuickItem* image = nullptr;
  forEachItem(window_->contentItem(), [&](QQuickItem* item) {
    if (image == nullptr && item->isVisible() && item->objectName() == QLatin1String("chatImage") &&
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).top() > 80) {
      image = item;
    }
  });
  ASSERT_NE(image, nullptr);
  QTest::qWait(300);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    image->mapToScene(QPointF(image->width() / 2, image->height() / 2)).toPoint());
  QQuickItem* zoomed = nullptr;
  ASSERT_TRUE(waitFor([&] {
    zoomed = named(QStringLiteral("zoomedImage"));
    return zoomed != nullptr && zoomed->property("status").toInt() == 1 && zoomed->width() > 20;
  }));
  checkPicture(window_, "chat-zoom", named(QStringLiteral("zoomView")), true);
  QMetaObject::invokeMethod(named(QStringLiteral("zoomClose")), "clicked");
  QTest::qWait(400);

  // Sending: the answer held back for a while.
  devSurface(ca_, "/__dev/scenarios",
             json{{"path", "/api/v1/cs/messages"}, {"method", "POST"}, {"delay_ms", 2500}, {"times", 1},
                  {"body", {{"data", {{"message", {{"id", "sent-late"}, {"role", "customer"}, {"body", "稍等片刻"}}},
                                      {"queued", false}}}}}});
  typeAndEnter(QStringLiteral("稍等片刻"));
  QQuickItem* sending = nullptr;
  ASSERT_TRUE(waitFor([&] { return (sending = named(QStringLiteral("sendingIndicator"))) != nullptr; }));
  EXPECT_FALSE(named(QStringLiteral("sendButton"))->isEnabled());
  EXPECT_FALSE(named(QStringLiteral("sendImageButton"))->isEnabled());
  {
    // Both sizes within the held answer.
    const QSize before = window_->size();
    checkPicture(window_, "chat-sending", named(QStringLiteral("chatInput")));
    window_->resize(before);
  }
  ASSERT_TRUE(waitFor([] { return named(QStringLiteral("sendingIndicator")) == nullptr; }));

  // A dropped stream: what came meanwhile arrives once.
  const int before = rows();
  devSurface(ca_, "/__dev/cs/streams/drop", json::object());
  staff("断线期间的回复");
  ASSERT_TRUE(waitFor([&] { return rows() == before + 1; }));
  staff("重连之后的回复");
  ASSERT_TRUE(waitFor([&] { return rows() == before + 2; }));
  QTest::qWait(1500);
  EXPECT_EQ(rows(), before + 2) << "nothing doubled";

  // Another tab shows: the badge counts the staff message.
  closeChat();
  staff("您还在吗？");
  ASSERT_TRUE(waitFor([] { return composition_->chat().unread() == 1; }));
  QQuickItem* entry = visibleItem(window_, "label", QStringLiteral("客服"));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(waitFor([&] { return entry->property("badgeText").toString() == QStringLiteral("1"); }));
  openChat();
  ASSERT_TRUE(waitFor([&] { return composition_->chat().unread() == 0; }));

  // A screen reader: the field by its name, the send button by its press.
  QAccessibleInterface* field = nullptr;
  QAccessibleInterface* send = nullptr;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (node == nullptr) return;
    if (node->role() == QAccessible::EditableText && node->text(QAccessible::Name) == QStringLiteral("输入消息")) field = node;
    if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == QStringLiteral("发送")) send = node;
    for (int index = 0; index < node->childCount(); ++index) walk(node->child(index));
  };
  walk(QAccessible::queryAccessibleInterface(window_));
  ASSERT_NE(field, nullptr);
  ASSERT_NE(send, nullptr);
  // The reader focuses the field by its action; the user types there.
  ASSERT_NE(field->actionInterface(), nullptr);
  field->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  ASSERT_TRUE(waitFor([&] { return named(QStringLiteral("chatInput"))->hasActiveFocus(); }));
  for (const char key : std::string("sent by a reader")) QTest::keyClick(window_, key);
  ASSERT_EQ(field->text(QAccessible::Value), QStringLiteral("sent by a reader"));
  const int spoken = rows();
  ASSERT_TRUE(send->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(waitFor([&] { return rows() == spoken + 1; }));
  EXPECT_NE(showing(QStringLiteral("sent by a reader")), nullptr);
  EXPECT_TRUE(named(QStringLiteral("chatInput"))->property("text").toString().isEmpty());

  // Outside service hours.
  closeChat();
  devSurface(ca_, "/__dev/cs/settings", json{{"in_service_hours", false}, {"hours", {{"start", "09:00"}, {"end", "21:00"}}}});
  openChat();
  QQuickItem* hours = showing(QStringLiteral("当前为非服务时间（服务时间 09:00–21:00），留言后会尽快回复"));
  ASSERT_NE(hours, nullptr);
  checkPicture(window_, "chat-outside-hours", hours);
  devSurface(ca_, "/__dev/cs/settings", json{{"in_service_hours", true}});
  closeChat();
}

TEST_F(ChatWindow, HistoryComesPageByPageUnderTheWheel) {
  ASSERT_NO_FATAL_FAILURE(signedIn());
  const int held = static_cast<int>(composition_->chat().messages().size());
  for (int index = 0; index < 300; ++index) staff("历史消息 " + std::to_string(index));
  openChat();
  const int total = held + 300;
  ASSERT_TRUE(waitFor([] { return rows() == 50; }));
  ASSERT_NE(showing(QStringLiteral("历史消息 299")), nullptr) << "the newest shows at the bottom";
  // What shows stays where it is while a page joins above it: the oldest
  // row's place on screen before the rows go in and once the view has laid
  // them out, with no event in between.
  QQuickItem* view = list();
  QAbstractItemModel* messages = qvariant_cast<QAbstractItemModel*>(view->property("model"));
  ASSERT_NE(messages, nullptr);
  std::vector<double> moved;
  QPointer<QQuickItem> anchor;
  double anchorY = 0;
  const auto sceneY = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
  QObject::connect(messages, &QAbstractItemModel::rowsAboutToBeInserted, view, [&](const QModelIndex&, int first) {
    if (first == 0) return;  // a new message at the bottom
    QQuickItem* oldest = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, oldest), Q_ARG(int, first - 1));
    anchor = oldest;
    if (oldest != nullptr) anchorY = sceneY(oldest);
  });
  QObject::connect(messages, &QAbstractItemModel::rowsInserted, view, [&](const QModelIndex&, int first) {
    if (first == 0 || !anchor) return;
    QMetaObject::invokeMethod(view, "forceLayout");
    moved.push_back(sceneY(anchor) - anchorY);
  });
  int pages = 1;
  int seen = rows();
  for (int turn = 0; turn < 400 && seen < total; ++turn) {
    // The message at the top of the view before the turn, and where it was.
    wheelUp(3);
    QTest::qWait(40);
    if (rows() > seen) {
      ASSERT_EQ(rows() - seen, std::min(50, total - seen)) << "one page at a time";
      seen = rows();
      ++pages;
    }
  }
  EXPECT_EQ(seen, total);
  EXPECT_GE(pages, 6);
  EXPECT_GE(moved.size(), 5u);
  for (const double distance : moved) EXPECT_NEAR(distance, 0, 1) << "the view jumped as a page joined";
  // The oldest one is reached, with the greeting above it.
  ASSERT_TRUE(waitFor([&] {
    wheelUp(3);
    return visibleItem(window_, "text", QStringLiteral("历史消息 0")) != nullptr;
  }));
  closeChat();
}

}  // namespace
}  // namespace orbiq::shell

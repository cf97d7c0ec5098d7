// The chat screen's view model over the real ChatService, its API client
// over TLS and the development control plane's chat: opening marks read,
// text and images go out one at a time, refusals say why, staff messages
// arrive live (also after a dropped stream), older pages join at the far end
// of the list, links open only through the confirmation's call, and images
// come through the bounded cache.
#include "client/shell/screens/chat_image_cache.h"
#include "client/shell/screens/chat_message_list.h"
#include "client/shell/screens/chat_page_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/testing/encoded_image.h"
#include "client/support/tests/chat_test_installation.h"
#include "client/testing/run_task.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using support::testing::ChatInstallation;
using support::testing::ChatServer;
using testing_support::runTask;
using testing_support::spinEventLoop;
using testing_support::waitUntil;

// Drives the model through its public calls and checks what it reports, with each test on an
// account of its own but on one server shared by the program. Tests set picked_ and browserWorks_
// to decide what the fake picker and browser answer, and read picks_, opened_, notices_ and
// sentTexts_ to see what the model did with them. Staff messages and settings are put in through
// the server's development calls, and the results are read back from the list model. Answers
// arrive through the event loop, so most checks poll with a time limit. openPage() must come
// before anything that needs the list.
class ChatPageModelTest : public ::testing::Test {
 protected:
  ChatPageModelTest()
      : installation_(server(), "page" + std::to_string(++accounts_) + "@chat.test"),
        services_(ScreenServices::Parts{.chat = &installation_.chat()}) {
    // picked_ is read when the picker runs, not when it is installed: set it before calling
    // sendImage().
    model_.setImagePicker([this]() -> QCoro::Task<std::optional<QString>> {
      ++picks_;
      co_return picked_;
    });
    // The address is recorded even when the answer is false, so a failed opening also shows in
    // opened_.
    model_.setLinkOpener([this](const QString& address) {
      opened_.append(address);
      return browserWorks_;
    });
    connect();
  }
  // Closing in the destructor's body happens while all members still live. notices_ and
  // sentTexts_, which the connected lambdas write to, are declared after model_ and so are
  // destroyed before it.
  ~ChatPageModelTest() override { model_.close(); }

  void connect() {
    QObject::connect(&model_, &ChatPageModel::notice, [this](const QString& message, bool) { notices_.append(message); });
    QObject::connect(&model_, &ChatPageModel::textSent, [this] { ++sentTexts_; });
  }

  // The services go in before open(), which loads through them. A timeout here marks the test
  // failed but returns from this helper alone; the test's own body carries on.
  void openPage() {
    model_.setServices(&services_);
    model_.open();
    ASSERT_TRUE(waitUntil([&] { return !installation_.chat().loading() && !model_.waitingForFirstPage(); }, 10s));
  }

  // Keys in extra are added to the message and replace email or body where they have the same
  // name.
  json staffMessage(const std::string& body, const json& extra = json::object()) {
    json message = {{"email", installation_.email()}, {"body", body}};
    message.update(extra);
    return server_.dev("POST", "/__dev/cs/messages", message);
  }

  // The file is closed as the function returns, so the path handed back names fully written bytes.
  // The folder goes away with the fixture.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }

  QAbstractItemModel& list() { return *model_.messages(); }
  QVariant row(int index, ChatMessageList::Role role) { return list().data(list().index(index, 0), role); }
  // Waits for exactly this count: a list that runs past it and stays there fails by timeout too.
  bool waitForRows(int count) { return waitUntil([&] { return list().rowCount() == count; }, 10s); }

  // Made once the application object exists; one for the whole program.
  static ChatServer& server() {
    // Never deleted, so it outlives every fixture and takes no part in the order of static
    // destruction.
    static ChatServer* server = new ChatServer;
    return *server;
  }
  ChatServer& server_ = server();
  static inline int accounts_ = 0;
  // Declared before services_ and model_, which reach into its chat, so it is built before them
  // and destroyed after them.
  ChatInstallation installation_;
  ScreenServices services_;
  ChatPageModel model_;
  QTemporaryDir folder_;
  std::optional<QString> picked_;
  // Counts cancelled picks as well; after a cancel it is the one sign that the picker has run.
  int picks_ = 0;
  QStringList opened_;
  bool browserWorks_ = true;
  QStringList notices_;
  int sentTexts_ = 0;
};

TEST_F(ChatPageModelTest, OpeningMarksReadAndTextGoesOutOnceTrimmed) {
  staffMessage("您好");
  // The message must be stored before the reload below, or the reload could find an empty
  // conversation and leave nothing unread.
  ASSERT_TRUE(waitUntil([&] { return server_.dev("POST", "/__dev/cs/conversation", {{"email", installation_.email()}})["messages"].size() == 1; }, 5s));
  runTask(installation_.chat().reload());
  EXPECT_EQ(installation_.chat().unread(), 1);

  openPage();
  EXPECT_EQ(installation_.chat().unread(), 0) << "the page shows: nothing is unread";
  // The local count drops at once, while the request to the server follows later and has to be
  // waited for.
  EXPECT_TRUE(waitUntil([&] { return !server_.requests("POST", "/api/v1/cs/read").empty(); }, 5s));
  ASSERT_TRUE(waitForRows(1));
  EXPECT_EQ(row(0, ChatMessageList::SenderLabelRole).toString(), QStringLiteral("客服"));
  EXPECT_FALSE(row(0, ChatMessageList::FromCustomerRole).toBool());

  model_.sendText(QStringLiteral("   "));
  EXPECT_FALSE(model_.sending()) << "blank input sends nothing";
  model_.sendText(QStringLiteral("  你好 https://help.example/a。 "));
  EXPECT_TRUE(model_.sending());
  model_.sendText(QStringLiteral("second"));  // ignored while the first is on its way
  ASSERT_TRUE(waitUntil([&] { return sentTexts_ == 1 && !model_.sending(); }, 10s));
  ASSERT_TRUE(waitForRows(2));
  EXPECT_TRUE(row(0, ChatMessageList::FromCustomerRole).toBool()) << "the newest is row 0";
  EXPECT_EQ(row(0, ChatMessageList::BodyRole).toString(), QStringLiteral("你好 https://help.example/a。"));
  // Three runs: the greeting with its space, the address, and the Chinese full stop, which must
  // not become part of the link.
  const QVariantList runs = row(0, ChatMessageList::RunsRole).toList();
  ASSERT_EQ(runs.size(), 3);
  EXPECT_EQ(runs[1].toMap()[QStringLiteral("text")].toString(), QStringLiteral("https://help.example/a"));
  EXPECT_TRUE(runs[1].toMap()[QStringLiteral("link")].toBool());
  // One request for three calls: the blank text was never sent, and "second" was dropped rather
  // than queued.
  EXPECT_EQ(server_.requests("POST", "/api/v1/cs/messages").size(), 1u);
  EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(ChatPageModelTest, ImagesGoOutAndRefusalsSayWhyBeforeAnyUpload) {
  openPage();
  // The server is shared between tests, so uploads are compared with a count taken here, not with
  // zero.
  const std::size_t uploadsBefore = server_.requests("POST", "/api/v1/cs/attachments").size();

  picked_ = std::nullopt;  // cancelled
  model_.sendImage();
  ASSERT_TRUE(waitUntil([&] { return picks_ == 1; }, 5s));
  EXPECT_FALSE(model_.sending());

  // 6,000,008 bytes: the eight-byte PNG signature and then filler, so the start names an allowed
  // type and the size is what gets refused.
  picked_ = file(QStringLiteral("big.png"), QByteArray(6'000'000, 'x').prepend("\x89PNG\r\n\x1A\n"));
  model_.sendImage();
  ASSERT_TRUE(waitUntil([&] { return notices_.size() == 1; }, 5s));
  EXPECT_EQ(notices_[0], QStringLiteral("图片不能超过 5MB"));
  // The length is given because the bytes contain zeros; without it the array would end after
  // seven bytes.
  picked_ = file(QStringLiteral("moving.gif"), QByteArray("GIF89a\x01\x00\x01\x00", 10));
  model_.sendImage();
  ASSERT_TRUE(waitUntil([&] { return notices_.size() == 2; }, 5s));
  EXPECT_EQ(notices_[1], QStringLiteral("仅支持 PNG、JPG、WEBP 图片"));
  EXPECT_EQ(server_.requests("POST", "/api/v1/cs/attachments").size(), uploadsBefore);

  struct Case {
    const char* format;
    const char* name;
  };
  int rows = 0;
  for (const Case sent : {Case{"PNG", "cat.png"}, Case{"JPG", "cat.jpg"}}) {
    SCOPED_TRACE(sent.name);
    picked_ = file(QString::fromLatin1(sent.name), testing::encodedImage(sent.format, QSize(400, 100), QColor(30, 120, 200)));
    model_.sendImage();
    // Wait for sending to begin first: until the picker has answered it is still false, and the
    // next wait would pass before anything went out.
    ASSERT_TRUE(waitUntil([&] { return model_.sending(); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !model_.sending(); }, 20s));
    ASSERT_TRUE(waitForRows(++rows));
    const QString url = row(0, ChatMessageList::ImageUrlRole).toString();
    ASSERT_FALSE(url.isEmpty());
    ChatImageCache& images = ChatImageCache::of(installation_.chat());
    images.state(url);
    ASSERT_TRUE(waitUntil([&] { return images.state(url) == ChatImageCache::State::ready; }, 10s));
    // The picture is 4:1. Fitted to the width it would be 220 × 55, and covering the 220 × 88 box
    // takes 352 × 88; the bounds below take either but not the full 400.
    const QImage drawn = images.picture(url, QSize(220, 88));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_GE(drawn.width(), 220);
    EXPECT_GE(drawn.height(), 55) << "decoded at the drawn size, covering the box";
    EXPECT_LT(drawn.width(), 400);
    // The size reported is the source's, not that of the smaller decoded picture.
    EXPECT_EQ(images.pictureSize(url), QSize(400, 100));
  }
  // The PNG's size from the server: 400 × 100 is clamped to 2.5, 88 high.
  EXPECT_DOUBLE_EQ(row(1, ChatMessageList::ImageHeightRole).toDouble(), 88);
  // Still the two refusals: neither the cancelled pick nor the two sent images added a notice.
  EXPECT_EQ(notices_.size(), 2);
}

TEST_F(ChatPageModelTest, StaffMessagesArriveLiveAlsoAfterADroppedStream) {
  openPage();
  // The stream must be up first, so that the message comes live and there is a connection to drop
  // later.
  ASSERT_TRUE(waitUntil([&] { return installation_.chat().streamConnected(); }, 10s));
  // A reset would make a view rebuild its rows and lose its place, so new messages must come as
  // insertions alone.
  QSignalSpy resets(&list(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&list(), &QAbstractItemModel::rowsInserted);
  staffMessage("第一条");
  ASSERT_TRUE(waitForRows(1));
  ASSERT_EQ(inserted.size(), 1);
  // Argument 1 of rowsInserted is the first new row.
  EXPECT_EQ(inserted[0][1].toInt(), 0) << "a new message goes in front";
  EXPECT_EQ(installation_.chat().unread(), 0);

  // At least one stream must really have been closed, or the steps after it would prove nothing
  // about reconnecting.
  ASSERT_GE(server_.dev("POST", "/__dev/cs/streams/drop")["dropped"].get<int>(), 1);
  staffMessage("断线时");
  // Brought by the reconnected stream from the last event it saw.
  ASSERT_TRUE(waitForRows(2));
  staffMessage("重连后");
  ASSERT_TRUE(waitForRows(3));
  // A doubled message cannot be waited for, so the loop runs a little longer to give one time to
  // appear.
  spinEventLoop(300ms);
  EXPECT_EQ(list().rowCount(), 3) << "nothing doubled";
  EXPECT_EQ(row(0, ChatMessageList::BodyRole).toString(), QStringLiteral("重连后"));
  EXPECT_EQ(row(1, ChatMessageList::BodyRole).toString(), QStringLiteral("断线时"));
  EXPECT_EQ(resets.size(), 0);
}

TEST_F(ChatPageModelTest, OlderPagesJoinAtTheFarEndOnlyNearTheTop) {
  // 120 messages make pages of 50, 50 and 20. Number 119 is the newest and lands in row 0, number
  // 0 in row 119.
  for (int index = 0; index < 120; ++index) staffMessage("历史 " + std::to_string(index));
  openPage();
  ASSERT_TRUE(waitForRows(50));
  EXPECT_EQ(row(0, ChatMessageList::BodyRole).toString(), QStringLiteral("历史 119"));
  QSignalSpy resets(&list(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&list(), &QAbstractItemModel::rowsInserted);

  // The argument is the distance from the top: 500 is too far to fetch, 40 is near enough.
  model_.scrolled(500);
  spinEventLoop(200ms);
  EXPECT_EQ(list().rowCount(), 50) << "far from the top: nothing fetched";
  model_.scrolled(40);
  model_.scrolled(10);  // one fetch at a time
  EXPECT_TRUE(model_.loadingOlder());
  ASSERT_TRUE(waitForRows(100));
  // The rows can be in before the flag clears, and a scroll during a fetch is ignored, so the next
  // one waits for both.
  ASSERT_TRUE(waitUntil([&] { return !model_.loadingOlder(); }, 5s));
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 50) << "after the last row";
  model_.scrolled(0);
  ASSERT_TRUE(waitForRows(120));
  ASSERT_TRUE(waitUntil([&] { return !model_.loadingOlder(); }, 5s));
  EXPECT_EQ(row(119, ChatMessageList::BodyRole).toString(), QStringLiteral("历史 0"));
  model_.scrolled(0);
  spinEventLoop(300ms);
  EXPECT_EQ(list().rowCount(), 120) << "nothing older on the server";
  EXPECT_EQ(resets.size(), 0);
  // The row count alone would miss a message repeated at a page border in place of another; 120
  // distinct ids rule that out.
  std::set<QString> ids;
  for (int index = 0; index < list().rowCount(); ++index) ids.insert(row(index, ChatMessageList::MessageIdRole).toString());
  EXPECT_EQ(ids.size(), 120u);
}

TEST_F(ChatPageModelTest, NotesFollowTheServiceHoursAndTheQueuedAnswer) {
  // Set before opening, so that the first load already brings the closed hours.
  server_.dev("POST", "/__dev/cs/settings", {{"in_service_hours", false}, {"hours", {{"start", "09:00"}, {"end", "21:00"}}}});
  openPage();
  EXPECT_EQ(model_.hoursNote(), QStringLiteral("当前为非服务时间（服务时间 09:00–21:00），留言后会尽快回复"));
  model_.sendText(QStringLiteral("有人吗"));
  ASSERT_TRUE(waitUntil([&] { return sentTexts_ == 1; }, 10s));
  EXPECT_EQ(model_.noticeText(), QStringLiteral("已记录，客服上线后会尽快回复"));
  // The settings name no account and so belong to the shared server: this also puts the service
  // hours back for the tests that follow.
  server_.dev("POST", "/__dev/cs/settings", {{"in_service_hours", true}, {"hours", nullptr}});
  runTask(installation_.chat().reload());
  EXPECT_EQ(model_.hoursNote(), QString());
  EXPECT_EQ(model_.title(), QStringLiteral("客服"));
  EXPECT_EQ(model_.greeting(), QString());
  EXPECT_FALSE(model_.agentButtonShown());
}

TEST_F(ChatPageModelTest, LinksOpenOnlyAsWholeAddressesAndABrowserFailureSaysSo) {
  openPage();
  EXPECT_EQ(model_.linkMessage(QStringLiteral("https://a.example")),
            QStringLiteral("即将在浏览器中打开：\nhttps://a.example\n\n请确认链接可信后再继续。"));
  // Refused in turn: a user name before the host, an address inside other text, and a scheme that
  // is not the web's. None reaches the opener, and none raises a notice.
  model_.openLink(QStringLiteral("https://user@a.example/"));
  model_.openLink(QStringLiteral("see https://a.example"));
  model_.openLink(QStringLiteral("file:///etc/passwd"));
  EXPECT_TRUE(opened_.isEmpty());
  model_.openLink(QStringLiteral("https://a.example/x"));
  EXPECT_EQ(opened_, QStringList{QStringLiteral("https://a.example/x")});
  EXPECT_TRUE(notices_.isEmpty());
  browserWorks_ = false;
  model_.openLink(QStringLiteral("https://a.example/y"));
  // Exactly one notice, from the opener answering false.
  EXPECT_EQ(notices_, QStringList{QStringLiteral("无法打开浏览器")});
}

TEST_F(ChatPageModelTest, ClosingThePageCountsUnreadAgain) {
  openPage();
  model_.close();
  // The service keeps receiving after the page closes; with no page showing, the message counts as
  // unread.
  staffMessage("你不在时");
  ASSERT_TRUE(waitUntil([&] { return installation_.chat().unread() == 1; }, 10s));
  model_.open();
  // Checked without waiting: open() clears the count at once, and the services set earlier are
  // still in place.
  EXPECT_EQ(installation_.chat().unread(), 0);
}

}  // namespace
}  // namespace orbiq::shell

// The chat's event stream against the development control plane: staff
// replies as they happen, reconnecting where the stream left off, the token
// and host rules of opening it, and streams a hostile server sends.
#include "client/diagnostics/event_log.h"
#include "client/support/tests/chat_test_installation.h"
#include "client/testing/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orbiq::support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChatInstallation;
using testing::ChatServer;
using testing::InstallationOptions;
using testing_support::runTask;
using testing_support::waitUntil;

// What the process-wide log says from the moment this is made on.
class LogWatch {
 public:
  LogWatch() : mark_("test mark " + std::to_string(++marks)) { diagnostics::EventLog::instance().add("test", mark_); }

  bool saw(std::string_view text) const {
    const std::vector<std::string> lines = diagnostics::EventLog::instance().lines();
    const auto mark = std::find_if(lines.rbegin(), lines.rend(),
                                   [&](const std::string& line) { return line.find(mark_) != std::string::npos; });
    return std::any_of(mark.base(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

 private:
  static inline int marks = 0;
  std::string mark_;
};

long countOf(const ChatService& chat, const std::string& id) {
  return std::count_if(chat.messages().begin(), chat.messages().end(),
                       [&](const ChatMessage& message) { return message.id == id; });
}

// The headers of a logged request, in the order sent.
std::vector<std::string> headerNames(const json& request) {
  std::vector<std::string> names;
  for (const json& header : request["headers"]) names.push_back(header[0]);
  return names;
}

std::optional<std::string> headerValue(const json& request, const std::string& name) {
  for (const json& header : request["headers"]) {
    if (header[0] == name) return header[1].get<std::string>();
  }
  return std::nullopt;
}

class ChatStreamTest : public ::testing::Test {
 protected:
  json staffSays(const std::string& body) {
    return server_.dev("POST", "/__dev/cs/messages", {{"email", email_}, {"body", body}});
  }
  bool holds(const json& message) {
    return waitUntil([&] { return countOf(chat_, message["id"]) == 1; }, 10s);
  }
  std::size_t streamRequests() { return server_.requests("GET", "/api/v1/cs/stream").size(); }

  LogWatch log_;
  ChatServer server_;
  std::string email_ = "stream@example.cn";
  ChatInstallation client_{server_, email_};
  ChatService& chat_ = client_.chat();
};

TEST_F(ChatStreamTest, AStaffReplyArrivesAtOnceAndCountsAsUnread) {
  chat_.start();
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1)) << "a second start opens nothing more";
  EXPECT_TRUE(chat_.running());
  runTask(chat_.sendText("你好"));
  const json reply = staffSays("您好，请问有什么可以帮您？");
  ASSERT_TRUE(holds(reply));
  EXPECT_EQ(chat_.messages().size(), 2u) << "the customer's own message came over the stream too, once";
  EXPECT_EQ(chat_.unread(), 1);
  EXPECT_EQ(chat_.lastEventId(), reply["id"]);

  chat_.setScreenVisible(true);
  const json whileOpen = staffSays("还在吗？");
  ASSERT_TRUE(holds(whileOpen));
  EXPECT_EQ(chat_.unread(), 0) << "read at once while the chat is on screen";
  EXPECT_TRUE(waitUntil([&] { return server_.dev("POST", "/__dev/cs/conversation", {{"email", email_}})["read_id"] == whileOpen["id"]; }, 5s));

  runTask(chat_.reload());
  EXPECT_EQ(chat_.messages().size(), 3u) << "a reply seen on the stream and in the page is held once";
}

TEST_F(ChatStreamTest, ANegativeUnreadFromTheServerCountsFromNone) {
  server_.dev("POST", "/__dev/scenarios",
              {{"path", "/api/v1/cs/messages"},
               {"method", "GET"},
               {"body", {{"data", {{"items", json::array()}, {"unread", -5}}}}},
               {"times", 1}});
  runTask(chat_.reload());
  EXPECT_EQ(chat_.unread(), 0);
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  ASSERT_TRUE(holds(staffSays("新消息")));
  EXPECT_EQ(chat_.unread(), 1);
}

// A long conversation arriving on the stream: memory keeps a window of the
// newest, and scrolling up brings back from the server every message let go,
// in order and each once.
TEST_F(ChatStreamTest, ALongStreamHoldsAWindowAndOlderPagesBringBackTheRest) {
  constexpr std::size_t window = Conversation::window;
  constexpr int streamed = 700;
  std::size_t mostHeld = 0;
  QObject::connect(&chat_, &ChatService::changed, [&] { mostHeld = std::max(mostHeld, chat_.messages().size()); });
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  json newest;
  for (int index = 0; index < streamed; ++index) newest = staffSays("消息 " + std::to_string(index));
  ASSERT_TRUE(holds(newest));
  EXPECT_LE(mostHeld, window);
  EXPECT_EQ(chat_.messages().size(), window);
  EXPECT_EQ(chat_.unread(), streamed);
  EXPECT_TRUE(chat_.olderOnServer());

  const json conversation = server_.dev("POST", "/__dev/cs/conversation", {{"email", email_}});
  std::vector<std::string> onServer;
  for (const json& message : conversation["messages"]) onServer.push_back(message["id"]);
  ASSERT_EQ(onServer.size(), static_cast<std::size_t>(streamed));
  for (int page = 0; page < streamed / 50 + 2 && chat_.messages().size() < onServer.size(); ++page) {
    runTask(chat_.loadOlder());
  }
  std::vector<std::string> held;
  for (const ChatMessage& message : chat_.messages()) held.push_back(message.id);
  EXPECT_EQ(held, onServer);
  runTask(chat_.loadOlder());
  EXPECT_EQ(chat_.messages().size(), onServer.size());
  EXPECT_FALSE(chat_.olderOnServer()) << "the beginning was reached";
}

TEST_F(ChatStreamTest, ADroppedStreamReconnectsWhereItLeftOff) {
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  const json before = staffSays("断开之前");
  ASSERT_TRUE(holds(before));

  server_.dev("POST", "/__dev/cs/streams/drop");
  ASSERT_TRUE(waitUntil([&] { return !chat_.streamConnected(); }, 5s));
  const json missed = staffSays("断开期间");  // sent while no stream is open
  ASSERT_TRUE(holds(missed));
  ASSERT_EQ(streamRequests(), 2u);
  EXPECT_EQ(headerValue(server_.requests("GET", "/api/v1/cs/stream")[1], "Last-Event-ID"), before["id"]);
  EXPECT_TRUE(log_.saw("[cs] stream error "));
  EXPECT_EQ(chat_.reconnectDelay(), 1s) << "the successful open reset the delay";

  runTask(chat_.reload());
  EXPECT_EQ(countOf(chat_, before["id"]), 1);
  EXPECT_EQ(countOf(chat_, missed["id"]), 1);
}

TEST_F(ChatStreamTest, TheStreamAsksForEventsWithTheClientHeaders) {
  const json first = staffSays("一");
  runTask(chat_.reload());
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  const json request = server_.requests("GET", "/api/v1/cs/stream").at(0);
  const std::vector<std::string> expected{"X-Client-Platform", "X-Client-Version", "Accept",        "X-Device-Id",
                                          "Cache-Control",     "Authorization",    "Last-Event-ID"};
  std::vector<std::string> names = headerNames(request);
  std::erase_if(names, [&](const std::string& name) { return std::find(expected.begin(), expected.end(), name) == expected.end(); });
  EXPECT_EQ(names, expected);
  EXPECT_EQ(headerValue(request, "Accept"), "text/event-stream");
  EXPECT_EQ(headerValue(request, "Cache-Control"), "no-cache");
  EXPECT_EQ(headerValue(request, "Last-Event-ID"), first["id"]);
}

TEST_F(ChatStreamTest, ARefusedTokenIsRefreshedAndTheStreamOpened) {
  server_.dev("POST", "/__dev/scenarios",
              {{"path", "/api/v1/cs/stream"},
               {"status", 401},
               {"body", {{"error", {{"code", "token_expired"}, {"message", "登录已过期"}}}}},
               {"times", 1}});
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  EXPECT_EQ(server_.requests("POST", "/api/v1/auth/refresh").size(), 1u);
  EXPECT_EQ(streamRequests(), 2u);
  const json reply = staffSays("刷新之后");
  EXPECT_TRUE(holds(reply));
}

TEST_F(ChatStreamTest, AFailedOpenIsLoggedAndTriedAgainLater) {
  server_.dev("POST", "/__dev/scenarios", {{"path", "/api/v1/cs/stream"}, {"status", 503}, {"times", 1}});
  chat_.start();
  ASSERT_TRUE(waitUntil([&] { return log_.saw("[cs] stream open failed internal"); }, 5s));
  EXPECT_EQ(chat_.reconnectDelay(), 2s) << "1 s is being waited, the next wait doubles";
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  EXPECT_EQ(chat_.reconnectDelay(), 1s);
}

TEST(ChatStreamPace, TheBackoffWaitsASecondUnlessTheStreamRunsScaled) {
  ChatServer server;
  // One refused open: the application waits its second before the next.
  ChatInstallation application(server, "pace@example.cn");
  server.dev("POST", "/__dev/scenarios", {{"path", "/api/v1/cs/stream"}, {"status", 503}, {"times", 1}});
  application.chat().start();
  ASSERT_TRUE(waitUntil([&] { return server.requests("GET", "/api/v1/cs/stream").size() == 1; }, 5s));
  testing_support::spinEventLoop(300ms);
  EXPECT_EQ(server.requests("GET", "/api/v1/cs/stream").size(), 1u) << "opened again before the second passed";
  ASSERT_TRUE(server.waitForOpenStreams(1));
  application.chat().reset();

  // Three refused opens at a thousand times the pace: 1 + 2 + 4 s of waits in a few milliseconds.
  ChatStreamSettings scaled;
  scaled.reconnectScale = runtime::TimeScale{1000};
  ChatInstallation fast(server, "fast@example.cn", InstallationOptions{scaled});
  server.dev("POST", "/__dev/scenarios", {{"path", "/api/v1/cs/stream"}, {"status", 503}, {"times", 3}});
  fast.chat().start();
  EXPECT_TRUE(waitUntil([&] { return fast.chat().streamConnected(); }, 3s));
  EXPECT_EQ(fast.chat().reconnectDelay(), 1s) << "the open reset the backoff";
}

TEST(ChatStreamHosts, AnUnreachableHostIsPassedAndTheAnsweringOneKept) {
  const LogWatch log;
  ChatServer server;
  ChatInstallation client(server, "hosts@example.cn", InstallationOptions{{}, true});
  client.hosts().restore({{"s", std::string(testing::deadHost)}});
  client.chat().start();
  ASSERT_TRUE(server.waitForOpenStreams(1));
  // The server counts the stream before the client has read its answer.
  EXPECT_TRUE(testing_support::waitUntil(
      [&] { return client.hosts().stickyHost() == std::string(testing::chatHost); }, 5s))
      << client.hosts().stickyHost().value_or("none");
  EXPECT_TRUE(log.saw("GET /cs/stream via down.chat.test unreachable: connection"));
}

TEST(ChatStreamSilence, AStreamSilentPastTheLimitIsOpenedAgain) {
  const LogWatch log;
  ChatServer server;
  ChatInstallation client(server, "quiet@example.cn", InstallationOptions{ChatStreamSettings{20s, 300ms, {}, {}}, false});
  client.chat().start();
  ASSERT_TRUE(waitUntil([&] { return log.saw("[cs] stream error timeout"); }, 5s));
  EXPECT_TRUE(waitUntil([&] { return server.requests("GET", "/api/v1/cs/stream").size() >= 2; }, 5s));

  // Comments more often than the limit keep open every stream opened from
  // now on; a silent one still open is replaced within 300 ms and 1 s.
  server.dev("POST", "/__dev/cs/settings", {{"keep_alive_ms", 50}});
  testing_support::spinEventLoop(2500ms);
  ASSERT_TRUE(client.chat().streamConnected());
  const auto opened = [&] { return server.requests("GET", "/api/v1/cs/stream").size(); };
  const std::size_t kept = opened();
  testing_support::spinEventLoop(1s);
  EXPECT_EQ(opened(), kept);
  EXPECT_TRUE(client.chat().streamConnected());
}

// What a hostile control plane may send as the stream's body, and what the
// client makes of it: it keeps what it can read, logs the rest, and opens again.
struct HostileStream {
  const char* name;
  json scenario;
  const char* logged;  // empty when the body is read to its end without an error
  std::size_t messagesKept;
};

class HostileStreamTest : public ChatStreamTest, public ::testing::WithParamInterface<HostileStream> {};

TEST_P(HostileStreamTest, IsSurvived) {
  json scenario = GetParam().scenario;
  scenario["path"] = "/api/v1/cs/stream";
  scenario["times"] = 1;
  server_.dev("POST", "/__dev/scenarios", scenario);
  chat_.start();
  ASSERT_TRUE(server_.waitForOpenStreams(1)) << "opened again after the scripted answer";
  if (*GetParam().logged != '\0') {
    EXPECT_TRUE(log_.saw(GetParam().logged));
  }
  EXPECT_EQ(chat_.messages().size(), GetParam().messagesKept);
  const json reply = staffSays("之后");
  EXPECT_TRUE(holds(reply));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HostileStreamTest,
    ::testing::Values(
        HostileStream{"NoLineFeedEver", {{"filler_bytes", 3 << 20}, {"chunked", true}}, "[cs] stream error line_too_long", 0},
        HostileStream{"OneHugeEvent",
                      {{"raw_body", "data: " + std::string(700'000, 'a') + "\ndata: " + std::string(700'000, 'b') + "\n\n"}},
                      "[cs] stream error event_too_large", 0},
        HostileStream{"WronglyTypedMessages",
                      {{"raw_body",
                        "event: message\ndata: [1, 2]\n\n"
                        "event: message\ndata: {not json\n\n"
                        "event: ping\ndata: {\"id\": \"p\"}\n\n"
                        "id: 5\nevent: message\ndata: {\"id\": 5, \"role\": 7, \"body\": null, \"attachment\": \"x\"}\n\n"
                        "event: message\ndata: {\"id\": \"ok\", \"role\": \"staff\", \"body\": \"fine\"}\n\n"}},
                      "", 2}),
    [](const ::testing::TestParamInfo<HostileStream>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace orbiq::support

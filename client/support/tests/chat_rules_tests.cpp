// The chat's pure rules: reading its documents from an untrusted server, the
// conversation's dedupe and unread rules, image checks, trimming, the
// reconnect delays and the agent application.
#include "client/account/api_exception.h"
#include "client/support/agent_application.h"
#include "client/support/chat_records.h"
#include "client/support/chat_rules.h"
#include "client/support/conversation.h"
#include "client/support/reconnect_backoff.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orbiq::support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(ChatRecords, MessagesTakeDefaultsForWhatIsMissingOrMistyped) {
  struct Row {
    json document;
    ChatMessage expected;
  };
  const Row rows[] = {
      {json::parse(R"({"id": "9", "role": "staff", "body": "hi", "created_at": "2024-03-07T01:05:00Z",
                       "attachment": {"url": "/a.png", "width": 100.9, "height": "50", "mime": "image/png"}})"),
       {"9", "staff", "hi", ChatAttachment{"/a.png", 100, std::nullopt},
        std::chrono::sys_days(std::chrono::year(2024) / 3 / 7) + 1h + 5min}},
      {json::parse(R"({"id": 9, "role": null, "body": ["x"], "created_at": "yesterday", "attachment": "x"})"),
       {"", "system", "", std::nullopt, std::nullopt}},
      {json::parse(R"({"role": "bot", "attachment": {}})"), {"", "bot", "", ChatAttachment{}, std::nullopt}},
      {json::parse(R"({"attachment": {"width": 1e300, "height": -3}})"),
       {"", "system", "", ChatAttachment{"", 0, -3}, std::nullopt}},
      {json::parse("[1, 2]"), {}},
  };
  for (const Row& row : rows) EXPECT_EQ(parseChatMessage(row.document), row.expected) << row.document.dump();
}

TEST(ChatRecords, PagesSkipWhatIsNoMessageAndReadTheirCounts) {
  const ChatPage page = parseChatPage(json::parse(
      R"({"items": [{"id": "1"}, "2", null, {"id": "3"}], "unread": "4", "in_service_hours": "no",
          "hours": {"start": "09:00", "end": 21}})"));
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[1].id, "3");
  EXPECT_EQ(page.unread, 4);
  EXPECT_TRUE(page.inServiceHours) << "true unless a bool says otherwise";
  EXPECT_EQ(page.hoursStart, "09:00");
  EXPECT_FALSE(page.hoursEnd);

  const ChatPage odd = parseChatPage(json::parse(R"({"items": {"id": "1"}, "unread": "many", "in_service_hours": false})"));
  EXPECT_TRUE(odd.items.empty());
  EXPECT_EQ(odd.unread, 0);
  EXPECT_FALSE(odd.inServiceHours);
  EXPECT_FALSE(odd.hoursStart);
  EXPECT_EQ(parseChatPage(json("not an object")).unread, 0);
}

TEST(ChatRecords, ANegativeUnreadCountIsNone) {
  for (const char* unread : {"-3", "\"-7\"", "-1.5"}) {
    const ChatPage page = parseChatPage(json::parse(std::string(R"({"items": [], "unread": )") + unread + "}"));
    EXPECT_EQ(page.unread, 0) << unread;
  }
}

TEST(ChatRecords, SendAnswersAndUploads) {
  const SentMessage queued = parseSentMessage(json::parse(
      R"({"message": {"id": "1", "role": "customer"}, "queued": true, "auto_reply": {"id": "2", "body": "稍后"}})"));
  ASSERT_TRUE(queued.message);
  EXPECT_TRUE(queued.queued);
  ASSERT_TRUE(queued.autoReply);
  EXPECT_EQ(queued.autoReply->role, "system");
  const SentMessage bare = parseSentMessage(json::parse(R"({"message": "1", "queued": "yes", "auto_reply": []})"));
  EXPECT_FALSE(bare.message);
  EXPECT_FALSE(bare.queued);
  EXPECT_FALSE(bare.autoReply);
  EXPECT_EQ(parseAttachmentId(json::parse(R"({"attachment_id": "a1"})")), "a1");
  EXPECT_FALSE(parseAttachmentId(json::parse(R"({"attachment_id": 1})")));
  EXPECT_FALSE(parseAttachmentId(json()));
}

ChatMessage from(std::string role, std::string id) { return ChatMessage{std::move(id), std::move(role), "", {}, {}}; }

TEST(ConversationRules, AMessageHeldTwiceIsShownOnce) {
  Conversation conversation;
  EXPECT_EQ(conversation.add(from("staff", "5"), false), Conversation::Added::added);
  EXPECT_EQ(conversation.add(from("staff", "5"), false), Conversation::Added::duplicate);
  conversation.replace({from("staff", "4"), from("staff", "5"), from("staff", "5")}, 2, false);
  EXPECT_EQ(conversation.messages().size(), 2u) << "a repeated id in a page keeps its first entry";
  EXPECT_EQ(conversation.add(from("staff", "5"), false), Conversation::Added::duplicate);
  EXPECT_EQ(conversation.unread(), 2);
}

TEST(ConversationRules, OnlyStaffAndSystemMessagesOffScreenCountAsUnread) {
  Conversation conversation;
  EXPECT_EQ(conversation.add(from("customer", "1"), false), Conversation::Added::added);
  EXPECT_EQ(conversation.add(from("customer", "2"), true), Conversation::Added::added);
  EXPECT_EQ(conversation.unread(), 0);
  conversation.add(from("staff", "3"), false);
  conversation.add(from("system", "4"), false);
  EXPECT_EQ(conversation.unread(), 2);
  EXPECT_EQ(conversation.add(from("staff", "5"), true), Conversation::Added::addedToRead);
  EXPECT_EQ(conversation.unread(), 2) << "the caller marks read";
  EXPECT_EQ(conversation.markRead(), "5");
  EXPECT_EQ(conversation.unread(), 0);
  Conversation empty;
  EXPECT_FALSE(empty.markRead());
}

TEST(ConversationRules, OlderPagesGoInFrontWithoutHeldIds) {
  Conversation conversation;
  conversation.replace({from("staff", "10"), from("staff", "11")}, 0, true);
  EXPECT_EQ(conversation.prependOlder({from("staff", "8"), from("staff", "9"), from("staff", "10"), from("staff", "8")}, false), 2u);
  std::vector<std::string> ids;
  for (const ChatMessage& message : conversation.messages()) ids.push_back(message.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"8", "9", "10", "11"}));
  conversation.clear();
  EXPECT_TRUE(conversation.empty());
  EXPECT_FALSE(conversation.holds("8"));
}

std::vector<std::string> idsOf(const Conversation& conversation) {
  std::vector<std::string> ids;
  for (const ChatMessage& message : conversation.messages()) ids.push_back(message.id);
  return ids;
}

// The staff messages numbered first to last, oldest first.
std::vector<ChatMessage> numbered(int first, int last) {
  std::vector<ChatMessage> messages;
  for (int id = first; id <= last; ++id) messages.push_back(from("staff", std::to_string(id)));
  return messages;
}

std::vector<std::string> idsFrom(int first, int last) {
  std::vector<std::string> ids;
  for (const ChatMessage& message : numbered(first, last)) ids.push_back(message.id);
  return ids;
}

TEST(ConversationRules, AStreamKeepsTheNewestWindowAndTheLetGoMessagesPageBackIn) {
  constexpr int streamed = 10'000;
  constexpr int window = static_cast<int>(Conversation::window);
  Conversation conversation;
  for (ChatMessage& message : numbered(1, streamed)) conversation.add(std::move(message), false);
  EXPECT_EQ(idsOf(conversation), idsFrom(streamed - window + 1, streamed)) << "the newest are kept";
  EXPECT_TRUE(conversation.olderOnServer()) << "the let-go messages are on the server";
  EXPECT_EQ(conversation.unread(), streamed) << "unread counts every arrival, held or let go";
  EXPECT_FALSE(conversation.holds("1"));
  EXPECT_EQ(conversation.add(from("staff", "1"), false), Conversation::Added::added)
      << "a let-go id is forgotten with its message";

  Conversation reading;
  for (ChatMessage& message : numbered(1, streamed)) reading.add(std::move(message), false);
  // The page before the oldest held comes back whole, not as repeats.
  EXPECT_EQ(reading.prependOlder(numbered(streamed - window - 49, streamed - window), true), 50u);
  EXPECT_EQ(idsOf(reading), idsFrom(streamed - window - 49, streamed));
  EXPECT_TRUE(reading.olderOnServer()) << "a full page may have more before it";
  // Pages the user reads back stay; a new message then pushes out only the oldest.
  reading.add(from("staff", std::to_string(streamed + 1)), false);
  EXPECT_EQ(idsOf(reading), idsFrom(streamed - window - 48, streamed + 1));
  reading.prependOlder(numbered(1, 9), false);
  EXPECT_FALSE(reading.olderOnServer()) << "a short page is the beginning";
}

TEST(ConversationRules, APageLargerThanTheWindowKeepsItsNewestEnd) {
  constexpr int window = static_cast<int>(Conversation::window);
  Conversation conversation;
  conversation.replace(numbered(1001, 1000 + 3 * window), 0, false);
  EXPECT_EQ(idsOf(conversation), idsFrom(1001 + 2 * window, 1000 + 3 * window));
  EXPECT_TRUE(conversation.olderOnServer());
  EXPECT_FALSE(conversation.holds("1001"));
  EXPECT_EQ(conversation.prependOlder(numbered(1, 1000 + 2 * window), false), Conversation::window)
      << "the older page follows on from the held messages";
  EXPECT_EQ(idsOf(conversation), idsFrom(1001 + window, 1000 + 3 * window));
  EXPECT_TRUE(conversation.olderOnServer()) << "what one page could not add is still there";
}

TEST(ImageRules, TypeComesFromTheFirstBytes) {
  struct Row {
    std::string bytes;
    std::optional<std::string_view> type;
  };
  const Row rows[] = {
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\x89PNG\r\n\x1A", std::nullopt},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", std::nullopt},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\0\0\0\0WEBP", 12), "image/webp"},
      {std::string("RIFF\0\0\0\0WAVE", 12), std::nullopt},
      {"GIF89a......", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(imageMediaType(row.bytes), row.type) << row.bytes.size() << " bytes";
}

TEST(ImageRules, FiveMiBIsTheLargestImage) {
  std::string image = "\xFF\xD8\xFF";
  image.resize(maxImageBytes, 'j');
  EXPECT_EQ(checkedImageType(image), "image/jpeg");
  image += 'j';
  try {
    checkedImageType(image);
    FAIL() << "accepted";
  } catch (const account::ApiException& error) {
    EXPECT_EQ(error.code(), "too_large");
    EXPECT_EQ(error.message(), "图片不能超过 5MB");
  }
  try {
    checkedImageType("GIF89a");
    FAIL() << "accepted";
  } catch (const account::ApiException& error) {
    EXPECT_EQ(error.code(), "bad_type");
    EXPECT_EQ(error.message(), "仅支持 PNG、JPG、WEBP 图片");
  }
}

TEST(ReconnectRules, DelaysDoubleToAMinuteAndASuccessStartsOver) {
  ReconnectBackoff backoff;
  std::vector<long> delays;
  for (int failure = 0; failure < 10; ++failure) delays.push_back(backoff.take().count());
  EXPECT_EQ(delays, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60, 60}));
  EXPECT_EQ(backoff.current(), 60s);
  backoff.reset();
  EXPECT_EQ(backoff.take(), 1s);
}

TEST(AgentApplicationRules, FormStatusAndTexts) {
  EXPECT_EQ(completedForm({" 网站 ", "\u3000100\u3000", " a@b.c"}), (AgentApplicationForm{"网站", "100", "a@b.c"}));
  EXPECT_FALSE(completedForm({"网站", "100", "   "}));
  EXPECT_FALSE(completedForm({"", "100", "a@b.c"}));

  EXPECT_EQ(agentStatusOfStatusAnswer(json::parse(R"({"status": "approved"})")), "approved");
  EXPECT_EQ(agentStatusOfStatusAnswer(json::parse(R"({"status": ""})")), "none");
  EXPECT_EQ(agentStatusOfStatusAnswer(json::object()), "none");
  EXPECT_EQ(agentStatusOfSubmitAnswer(json::object()), "pending");
  EXPECT_EQ(agentStatusOfSubmitAnswer(json::parse(R"({"status": 3})")), "pending");

  EXPECT_TRUE(agentFormOffered("none"));
  EXPECT_TRUE(agentFormOffered("rejected"));
  EXPECT_FALSE(agentFormOffered("pending"));
  EXPECT_FALSE(agentFormOffered("whatever"));
  EXPECT_EQ(agentStatusText("rejected"), "很抱歉，上次申请未通过。你可以补充信息后重新申请。");
  EXPECT_FALSE(agentStatusText("none"));
  EXPECT_FALSE(agentStatusText("whatever"));
}

}  // namespace
}  // namespace orbiq::support

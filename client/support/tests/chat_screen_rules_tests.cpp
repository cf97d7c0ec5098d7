// The chat screen's rules: links out of a message's text, the image box, the
// notes, labels and times the screen shows, when an older page is fetched.
#include "client/support/chat_screen_rules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orbiq::support {
namespace {

using namespace std::chrono_literals;

}  // namespace

void PrintTo(const TextRun& run, std::ostream* out) { *out << (run.link ? "link(" : "plain(") << run.text << ")"; }

namespace {

TextRun plain(std::string text) { return TextRun{std::move(text), false}; }
TextRun link(std::string text) { return TextRun{std::move(text), true}; }

TEST(ChatLinks, AddressesBecomeLinksAndTheirSurroundingsStayPlain) {
  struct Row {
    std::string body;
    std::vector<TextRun> runs;
  };
  const Row rows[] = {
      {"", {}},
      {"没有链接", {plain("没有链接")}},
      {"https://a.example/x", {link("https://a.example/x")}},
      // A closing bracket and a full stop after the address stay plain.
      {"见(https://a.example/x).", {plain("见("), link("https://a.example/x"), plain(").")}},
      {"go https://a.example/?q=1!?;: now", {plain("go "), link("https://a.example/?q=1"), plain("!?;: now")}},
      // A full-width comma and CJK punctuation end the address.
      {"打开https://a.example/x，然后", {plain("打开"), link("https://a.example/x"), plain("，然后")}},
      {"「http://a.example」", {plain("「"), link("http://a.example"), plain("」")}},
      {"<https://a.example>\"x\"", {plain("<"), link("https://a.example"), plain(">\"x\"")}},
      // User information before the host: shown as plain text.
      {"https://user:pw@a.example/x", {plain("https://user:pw@a.example/x")}},
      {"HTTPS://A.EXAMPLE/Y", {link("HTTPS://A.EXAMPLE/Y")}},
      {"http:///nohost and ftp://a.example", {plain("http:///nohost and ftp://a.example")}},
      {"https://a.example/1 https://b.example/2",
       {link("https://a.example/1"), plain(" "), link("https://b.example/2")}},
      {"a\u00A0https://a.example\u3000b", {plain("a\u00A0"), link("https://a.example"), plain("\u3000b")}},
      {"https://", {plain("https://")}},
      // Stray bytes end an address and stay plain around it.
      {"\xFF\xFEhttps://a.example/\xC3", {plain("\xFF\xFE"), link("https://a.example/"), plain("\xC3")}},
  };
  for (const Row& row : rows) EXPECT_EQ(splitLinks(row.body), row.runs) << row.body;
}

TEST(ChatImages, TheBoxRatioIsClamped) {
  struct Row {
    std::optional<std::int64_t> width, height;
    double ratio;
  };
  const Row rows[] = {
      {100, 1000, 0.4}, {1000, 100, 2.5}, {400, 300, 4.0 / 3}, {std::nullopt, 300, 1}, {400, std::nullopt, 1},
      {400, 0, 1},      {400, -2, 1},     {0, 300, 0.4},
  };
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(imageAspectRatio(row.width, row.height), row.ratio);
}

TEST(ChatImages, AFileIsRefusedByItsLengthAndNamedByItsLastPathPart) {
  EXPECT_FALSE(imageFileRefusal(5'242'880));
  EXPECT_EQ(imageFileRefusal(5'242'881), "图片不能超过 5MB");
  EXPECT_EQ(imageFileRefusal(6'000'000), "图片不能超过 5MB");
  EXPECT_EQ(uploadFileName(R"(C:\Users\a\图片\cat.png)"), "cat.png");
  EXPECT_EQ(uploadFileName("/home/a/cat.jpg"), "cat.jpg");
  EXPECT_EQ(uploadFileName("cat.webp"), "cat.webp");
}

TEST(ChatTexts, TitleLabelsNotesAndTimes) {
  EXPECT_EQ(chatTitle(std::nullopt), "客服");
  EXPECT_EQ(chatTitle(std::string()), "客服");
  EXPECT_EQ(chatTitle(std::string("小O")), "小O");
  EXPECT_FALSE(senderLabel("customer", "小O"));
  EXPECT_EQ(senderLabel("staff", "小O"), "小O");
  EXPECT_EQ(senderLabel("system", "小O"), "自动回复");

  EXPECT_FALSE(serviceHoursNote(true, std::string("09:00"), std::string("21:00")));
  EXPECT_EQ(serviceHoursNote(false, std::string("09:00"), std::string("21:00")),
            "当前为非服务时间（服务时间 09:00–21:00），留言后会尽快回复");
  EXPECT_EQ(serviceHoursNote(false, std::nullopt, std::string("21:00")), "当前为非服务时间，留言后会尽快回复");

  EXPECT_EQ(linkConfirmationMessage("https://a.example"),
            "即将在浏览器中打开：\nhttps://a.example\n\n请确认链接可信后再继续。");

  const auto moment = std::chrono::sys_days(std::chrono::year(2024) / 3 / 7) + 1h + 5min;
  EXPECT_EQ(messageTimeText(moment), "2024-03-07 09:05");
  EXPECT_EQ(messageTimeText(std::chrono::sys_days(std::chrono::year(2024) / 12 / 31) + 16h), "2025-01-01 00:00");
  EXPECT_EQ(messageTimeText(std::nullopt), "");
}

TEST(ChatScrolling, AnOlderPageIsWantedNearTheOldestEndOnly) {
  EXPECT_TRUE(wantsOlderPage(80, true, false));
  EXPECT_TRUE(wantsOlderPage(0, true, false));
  EXPECT_FALSE(wantsOlderPage(80.5, true, false));
  EXPECT_FALSE(wantsOlderPage(10, true, true)) << "one fetch at a time";
  EXPECT_FALSE(wantsOlderPage(10, false, false)) << "nothing older on the server";
}

}  // namespace
}  // namespace orbiq::support

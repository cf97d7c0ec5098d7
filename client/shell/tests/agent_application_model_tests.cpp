// The agent application's view model over the real ChatService, signed in
// to the development control plane over TLS: the status loaded afresh, its
// text and form, the trimmed submit, and the refusals.
#include "client/shell/screens/agent_application_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/support/tests/chat_test_installation.h"
#include "client/testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace orbiq::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using support::testing::ChatInstallation;
using support::testing::ChatServer;
using testing_support::waitUntil;

// Runs AgentApplicationModel pages through load, fill and submit, and checks what the user would
// see against what the server received. A page starts loading its status when the services are
// attached, and submit() returns at once, so the tests wait for loading() or submitting() to fall
// before reading the result. Notices from the pages of one test gather in the fixture, while the
// server's request log shows what was really sent. Test cases share no state, since GoogleTest
// builds a new fixture for each.
const QString pendingText = QStringLiteral("申请已提交，正在审核中。审核结果会在客服会话中通知你。");

class AgentApplicationScreen : public ::testing::Test {
 protected:
  // A page as the chat makes it: the status loads as it attaches.
  std::unique_ptr<AgentApplicationModel> openPage() {
    auto model = std::make_unique<AgentApplicationModel>();
    // Connected before setServices(), so that a notice raised while the status loads is recorded
    // too. Each notice adds one entry to both vectors, so notices_[0] and errors_[0] describe the
    // same message.
    QObject::connect(model.get(), &AgentApplicationModel::notice, [this](const QString& text, bool isError) {
      notices_.push_back(text);
      errors_.push_back(isError);
    });
    model->setServices(&services_);
    return model;
  }
  std::unique_ptr<AgentApplicationModel> openLoadedPage() {
    auto model = openPage();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the page. After a timeout the test therefore goes on with a page that
    // is still loading.
    EXPECT_TRUE(waitUntil([&] { return !model->loading(); }, 10s));
    return model;
  }
  static void fill(AgentApplicationModel& model, const char* channel, const char* scale, const char* contact) {
    model.setChannel(QString::fromUtf8(channel));
    model.setScale(QString::fromUtf8(scale));
    model.setContact(QString::fromUtf8(contact));
  }
  // Counted from the server's log, so it proves what arrived whatever the model says of itself.
  std::size_t submits() { return server_.requests("POST", "/api/v1/cs/agent-request").size(); }

  // The order of these members matters: client_ is built from server_ and services_ points at the
  // client's chat, so each must outlive the next. Pages are locals of the tests and are gone
  // before any of them.
  ChatServer server_;
  ChatInstallation client_{server_, "agent@example.cn"};
  ScreenServices services_{ScreenServices::Parts{.chat = &client_.chat()}};
  std::vector<QString> notices_;
  std::vector<bool> errors_;
};

TEST_F(AgentApplicationScreen, ANewUserSeesTheFormAfterTheStatusLoads) {
  // openPage() and not openLoadedPage(), because the state before the answer is what is looked at
  // first.
  auto page = openPage();
  EXPECT_TRUE(page->loading()) << "no status is known before the answer";
  EXPECT_FALSE(page->formOffered());
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }, 10s));
  EXPECT_EQ(page->status(), QStringLiteral("none"));
  EXPECT_EQ(page->statusText(), QString());
  EXPECT_TRUE(page->formOffered());
}

TEST_F(AgentApplicationScreen, ApplyingSendsTrimmedAnswersThenShowsThePendingTextInsteadOfTheForm) {
  auto page = openLoadedPage();
  // Covers ASCII spaces on both sides, a leading ideographic space (U+3000) and trailing spaces.
  // The spaces around "100" are inside the answer and must survive the trimming.
  fill(*page, " 自有网站 ", "\u3000每月新增约 100 位用户", "me@example.cn  ");
  page->submit();
  EXPECT_TRUE(page->submitting()) << "the button reads 提交中… meanwhile";
  page->submit();  // a second press while the first runs
  ASSERT_TRUE(waitUntil([&] { return !page->submitting(); }, 10s));
  EXPECT_EQ(page->status(), QStringLiteral("pending"));
  EXPECT_EQ(page->statusText(), pendingText);
  EXPECT_FALSE(page->formOffered());
  EXPECT_TRUE(notices_.empty());
  const std::vector<json> sent = server_.requests("POST", "/api/v1/cs/agent-request");
  // Two submit() calls but one request: the press made while the first was running was dropped.
  ASSERT_EQ(sent.size(), 1u);
  // Parsed before comparing, so key order does not matter, yet an extra or missing field fails.
  EXPECT_EQ(json::parse(sent[0]["body"].get<std::string>()),
            json({{"channel", "自有网站"}, {"scale", "每月新增约 100 位用户"}, {"contact", "me@example.cn"}}));

  // Applying again: the form is not offered, so nothing goes out.
  page->submit();
  // Something that must not happen cannot be waited for, so the event loop gets 100 ms in which a
  // stray request could still go out and be counted.
  testing_support::spinEventLoop(100ms);
  EXPECT_EQ(submits(), 1u);
  // A page opened afresh loads the pending status and offers no form either.
  auto again = openLoadedPage();
  EXPECT_EQ(again->statusText(), pendingText);
  EXPECT_FALSE(again->formOffered());
}

TEST_F(AgentApplicationScreen, ABlankAnswerIsRefusedBeforeAnyRequest) {
  auto page = openLoadedPage();
  // The other two answers are filled, so the refusal can only come from the contact, which is
  // nothing but a space, a tab and U+3000.
  fill(*page, "自有网站", "100", " \t\u3000");
  page->submit();
  // Checked without waiting: the refusal happens inside submit() itself, and its notice is already
  // recorded.
  EXPECT_FALSE(page->submitting());
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], QStringLiteral("请填写全部信息"));
  EXPECT_TRUE(errors_[0]);
  EXPECT_EQ(submits(), 0u);
  EXPECT_TRUE(page->formOffered()) << "the input stays for mending";
  EXPECT_EQ(page->channel(), QStringLiteral("自有网站"));
}

TEST_F(AgentApplicationScreen, EachStatusHasItsTextAndForm) {
  struct Case {
    const char* status;
    QString text;
    bool form;
  };
  // The "suspended" row shows that a status can be kept as the server sent it and still have
  // neither text nor form. Of these four only "rejected" offers the form.
  const Case cases[] = {
      {"pending", pendingText, false},
      {"approved", QStringLiteral("申请已通过，你已成为代理。"), false},
      {"rejected", QStringLiteral("很抱歉，上次申请未通过。你可以补充信息后重新申请。"), true},
      {"suspended", QString(), false},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.status);
    // Set before the page opens, since the page reads the status as it attaches.
    server_.dev("POST", "/__dev/cs/agent", {{"email", client_.email()}, {"status", tried.status}});
    auto page = openLoadedPage();
    EXPECT_EQ(page->status(), QString::fromUtf8(tried.status));
    EXPECT_EQ(page->statusText(), tried.text);
    EXPECT_EQ(page->formOffered(), tried.form);
  }
  // Rejected: the form goes out again, and its answer's status shows.
  server_.dev("POST", "/__dev/cs/agent", {{"email", client_.email()}, {"status", "rejected"}});
  auto page = openLoadedPage();
  fill(*page, "社群", "50", "微信 abc");
  page->submit();
  ASSERT_TRUE(waitUntil([&] { return !page->submitting(); }, 10s));
  EXPECT_EQ(page->statusText(), pendingText);
}

TEST_F(AgentApplicationScreen, AStatusThatCannotLoadShowsTheEmptyForm) {
  // No method is named, so the page's own status load meets this failure, and "times" 1 uses it up
  // there.
  server_.dev("POST", "/__dev/scenarios", {{"path", "/api/v1/cs/agent-request"}, {"status", 500}, {"times", 1}});
  auto page = openLoadedPage();
  // A failed load ends in the same state as a user who never applied, so a server fault does not
  // keep anyone from applying.
  EXPECT_EQ(page->status(), QStringLiteral("none"));
  EXPECT_TRUE(page->formOffered());
  EXPECT_TRUE(notices_.empty()) << "the load's failure is only logged";
}

TEST_F(AgentApplicationScreen, ASubmitAnswerWithoutAStatusShowsThePendingText) {
  // Limited to POST, as otherwise the status load in openLoadedPage() would use up the single
  // scripted answer before the submit.
  server_.dev("POST", "/__dev/scenarios",
              {{"path", "/api/v1/cs/agent-request"}, {"method", "POST"}, {"body", {{"data", json::object()}}}, {"times", 1}});
  auto page = openLoadedPage();
  fill(*page, "a", "b", "c");
  page->submit();
  ASSERT_TRUE(waitUntil([&] { return !page->submitting(); }, 10s));
  EXPECT_EQ(page->status(), QStringLiteral("pending"));
  EXPECT_EQ(page->statusText(), pendingText);
}

TEST_F(AgentApplicationScreen, ARefusedSubmitIsAnErrorToastAndTheFormStays) {
  // Two pages loaded before either applied; the second one's submit meets the
  // server's refusal of a repeated application.
  auto first = openLoadedPage();
  // Must load before first->submit(). Opened later, it would find "pending", offer no form and
  // send nothing, so the server would have nothing to refuse.
  auto second = openLoadedPage();
  fill(*first, "a", "b", "c");
  first->submit();
  ASSERT_TRUE(waitUntil([&] { return !first->submitting(); }, 10s));
  fill(*second, "d", "e", "f");
  second->submit();
  ASSERT_TRUE(waitUntil([&] { return !second->submitting(); }, 10s));
  // Both pages report into the same vector, so a single entry also shows that the first submit
  // raised no notice.
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], QStringLiteral("申请已提交，请勿重复申请")) << "the server's words";
  EXPECT_TRUE(errors_[0]);
  // The refusal leaves this page's status as it was loaded, although the server already holds a
  // pending application.
  EXPECT_EQ(second->status(), QStringLiteral("none"));
  EXPECT_EQ(second->submitAction()->errorText(), QString()) << "the message shows as a toast only";
}

}  // namespace
}  // namespace orbiq::shell

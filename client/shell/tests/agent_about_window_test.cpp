// The agent application and the about page as a user meets them: the real
// application library, the real QML and the development control plane over
// TLS, on an X server. The agent form in each status (loading, none,
// submitting, a refused submit, pending, rejected, approved) with the apply,
// the pending text and the refused second application; the about page with
// its copy, the GPL page opened twice, and the open-source components. Every
// state pictured in the theme ORBIQ_THEME names at 920 × 640 and 760 × 560.
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/shell/app_entry.h"
#include "client/shell/testing/focus_walk.h"
#include "client/shell/testing/window_test_support.h"

namespace orbiq::shell {
namespace {

using nlohmann::json;
using namespace orbiq::shell::testing;

const QString pendingText = QStringLiteral("申请已提交，正在审核中。审核结果会在客服会话中通知你。");

class AgentAboutWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new control_plane::ControlPlaneServer(developmentServer());
    devSurface(ca(), "/__dev/settings", json{{"require_email_verify", false}, {"pow_difficulty", 0}});
    window_ = qobject_cast<QQuickWindow*>(orbiq_app_start({}));
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  static std::string ca() { return server_->caCertificatePem(); }
  static std::string email() {
    return "agent-about-" + qEnvironmentVariable("ORBIQ_THEME", "light").toStdString() + "@example.cn";
  }

  static QQuickItem* shown(const QString& text) {
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = visibleItem(window_, "text", text)) != nullptr; });
    return found;
  }
  static bool gone(const QString& text) {
    return waitFor([&] { return visibleItem(window_, "text", text) == nullptr; });
  }
  static QQuickItem* named(const QString& objectName) {
    QQuickItem* found = nullptr;
    waitFor([&] {
      found = nullptr;
      for (QQuickItem* candidate : window_->findChildren<QQuickItem*>(objectName)) {
        if (candidate->isVisible()) found = candidate;
      }
      return found != nullptr;
    });
    return found;
  }

  // Every control a person works has a name, and Tab reaches each once.
  static void expectWorkableByKeyboardAndReader(std::size_t controls) {
    EXPECT_GE(workableControls(window_).size(), controls) << namesOf(workableControls(window_)).join(", ").toStdString();
    for (QAccessibleInterface* control : workableControls(window_)) {
      EXPECT_FALSE(control->text(QAccessible::Name).isEmpty()) << "a control without a name";
    }
    EXPECT_TRUE(unnamedIndicators(window_->contentItem()).isEmpty())
        << unnamedIndicators(window_->contentItem()).join(", ").toStdString();
    expectKeyboardReachesEveryControl(window_);
  }

  // As a person gets there: the sidebar's support entry, then the chat's
  // title-bar button (the chat stays open under the form, so coming back
  // leaves the button on show).
  static void openAgentPage() {
    if (!visibleNamed(QStringLiteral("agentApplicationButton"))) {
      ASSERT_NO_FATAL_FAILURE(clickShowing(window_, QStringLiteral("客服")));
    }
    ASSERT_NO_FATAL_FAILURE(clickNamed(window_, QStringLiteral("agentApplicationButton")));
    ASSERT_NE(named(QStringLiteral("pageTitle")), nullptr);
    ASSERT_TRUE(waitFor([] { return agentModel() != nullptr; }));
  }
  static bool visibleNamed(const QString& objectName) {
    for (QQuickItem* candidate : window_->findChildren<QQuickItem*>(objectName)) {
      if (candidate->isVisible()) return true;
    }
    return false;
  }
  static QObject* agentModel() {
    for (QObject* model : window_->findChildren<QObject*>(QStringLiteral("agentApplicationModel"))) {
      if (auto* page = qobject_cast<QQuickItem*>(model->parent()); page == nullptr || page->isVisible()) return model;
    }
    return nullptr;
  }
  // Its status loaded.
  static void waitForStatus() {
    ASSERT_TRUE(waitFor([] {
      QObject* model = agentModel();
      return model != nullptr && !model->property("loading").toBool();
    }));
    QTest::qWait(300);
  }
  static void back() {
    QQuickItem* button = named(QStringLiteral("backButton"));
    ASSERT_NE(button, nullptr);
    QTest::qWait(250);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    QTest::qWait(500);  // the stack's transition
  }
  static void fill(const char* channel, const char* scale, const char* contact) {
    setField(window_, QStringLiteral("推广渠道"), QString::fromUtf8(channel));
    setField(window_, QStringLiteral("预估规模"), QString::fromUtf8(scale));
    setField(window_, QStringLiteral("联系方式"), QString::fromUtf8(contact));
  }
  static std::string serverStatus() {
    return devSurface(ca(), "/__dev/cs/conversation", json{{"email", email()}}).at("agent_status");
  }
  static std::size_t submits() {
    std::size_t count = 0;
    // Kept: a loop over a member of the temporary would outlive it.
    const json log = devSurface(ca(), "/__dev/log");
    for (const json& request : log.at("requests")) {
      if (request.value("method", "") == "POST" && request.value("path", "") == "/api/v1/cs/agent-request") ++count;
    }
    return count;
  }

  static inline control_plane::ControlPlaneServer* server_ = nullptr;
  static inline QQuickWindow* window_ = nullptr;
};

TEST_F(AgentAboutWindow, RegisterAndReachTheShell) {
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  registerWithoutVerification(window_, QString::fromStdString(email()));
}

TEST_F(AgentAboutWindow, ApplySeeThePendingTextAndApplyingAgainIsRefused) {
  // While the status loads: the centred progress alone.
  devSurface(ca(), "/__dev/scenarios", json{{"path", "/api/v1/cs/agent-request"}, {"method", "GET"},
                                            {"delay_ms", 4000}, {"body", {{"data", {{"status", "none"}}}}},
                                            {"times", 1}});
  openAgentPage();
  QQuickItem* loading = named(QStringLiteral("agentStatusLoading"));
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("提交申请")), nullptr);
  checkPicture(window_, "agent-loading", loading);
  waitForStatus();
  back();

  openAgentPage();
  waitForStatus();
  QQuickItem* explanation = shown(QStringLiteral("代理可获得推广返利。提交后由工作人员审核，审核结果会在本会话中告知。"));
  ASSERT_NE(explanation, nullptr);
  for (const char* hint : {"例如：自有网站、社群、视频频道", "例如：每月新增约 100 位用户", "邮箱或其他联系方式"}) {
    EXPECT_NE(visibleItem(window_, "text", QString::fromUtf8(hint)), nullptr) << hint;
  }
  EXPECT_NE(visibleItem(window_, "text", QStringLiteral("返回聊天")), nullptr);
  checkPicture(window_, "agent-none", explanation);
  // "返回聊天", the three fields and "提交申请".
  expectWorkableByKeyboardAndReader(5);

  // Only spaces in one field: the toast, and nothing sent.
  fill("自有网站", "每月新增约 100 位用户", "   ");
  pressButton(window_, QStringLiteral("提交申请"));
  QQuickItem* incomplete = shown(QStringLiteral("请填写全部信息"));
  ASSERT_NE(incomplete, nullptr);
  EXPECT_EQ(submits(), 0u);
  checkPicture(window_, "agent-incomplete", incomplete);
  ASSERT_TRUE(gone(QStringLiteral("请填写全部信息")));

  // A submit the server is slow to refuse (a refusal of this request, not a
  // failure of the host, which would try the next brand host): "提交中…", then the error toast.
  devSurface(ca(), "/__dev/scenarios",
             json{{"path", "/api/v1/cs/agent-request"}, {"method", "POST"}, {"delay_ms", 4000}, {"status", 400},
                  {"body", {{"error", {{"code", "invalid_argument"}, {"message", "联系方式格式不正确"}}}}},
                  {"times", 1}});
  fill("自有网站", "每月新增约 100 位用户", "me@example.cn");
  pressButton(window_, QStringLiteral("提交申请"));
  QQuickItem* submitting = shown(QStringLiteral("提交中…"));
  ASSERT_NE(submitting, nullptr);
  EXPECT_FALSE(submitting->isEnabled());
  checkPicture(window_, "agent-submitting", submitting);
  QQuickItem* refused = shown(QStringLiteral("联系方式格式不正确"));
  ASSERT_NE(refused, nullptr);
  checkPicture(window_, "agent-error", refused);
  EXPECT_EQ(serverStatus(), "none");
  ASSERT_TRUE(gone(QStringLiteral("联系方式格式不正确")));

  // Applied for real: the pending text, and the form goes.
  pressButton(window_, QStringLiteral("提交申请"));
  QQuickItem* pending = shown(pendingText);
  ASSERT_NE(pending, nullptr);
  ASSERT_TRUE(gone(QStringLiteral("推广渠道")));
  EXPECT_EQ(serverStatus(), "pending");
  checkPicture(window_, "agent-pending", pending);
  const std::size_t sent = submits();

  // "返回聊天" and back again: still pending, with no form to apply with again.
  back();
  ASSERT_TRUE(gone(pendingText));
  openAgentPage();
  waitForStatus();
  ASSERT_NE(shown(pendingText), nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("提交申请")), nullptr);
  EXPECT_EQ(visibleItem(window_, "placeholderText", QStringLiteral("推广渠道")), nullptr);
  EXPECT_EQ(submits(), sent);
  back();
}

TEST_F(AgentAboutWindow, TheReviewedStatuses) {
  devSurface(ca(), "/__dev/cs/agent", json{{"email", email()}, {"status", "rejected"}});
  openAgentPage();
  waitForStatus();
  QQuickItem* rejected = shown(QStringLiteral("很抱歉，上次申请未通过。你可以补充信息后重新申请。"));
  ASSERT_NE(rejected, nullptr);
  EXPECT_NE(visibleItem(window_, "text", QStringLiteral("提交申请")), nullptr) << "the form comes back";
  checkPicture(window_, "agent-rejected", rejected);
  // Leaving with "返回聊天" discards what was typed.
  setField(window_, QStringLiteral("推广渠道"), QStringLiteral("未提交的渠道"));
  back();
  openAgentPage();
  waitForStatus();
  QQuickItem* channel = visibleItem(window_, "placeholderText", QStringLiteral("推广渠道"));
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->property("text").toString(), QString());
  back();

  devSurface(ca(), "/__dev/cs/agent", json{{"email", email()}, {"status", "approved"}});
  openAgentPage();
  waitForStatus();
  QQuickItem* approved = shown(QStringLiteral("申请已通过，你已成为代理。"));
  ASSERT_NE(approved, nullptr);
  EXPECT_EQ(visibleItem(window_, "text", QStringLiteral("提交申请")), nullptr);
  checkPicture(window_, "agent-approved", approved);
  back();
}

TEST_F(AgentAboutWindow, AboutCopiesTheAddressAndShowsTheLicences) {
  // The form came from the chat, which is still open: back to the shell.
  while (visibleNamed(QStringLiteral("backButton"))) ASSERT_NO_FATAL_FAILURE(back());
  QQuickItem* me = nullptr;
  ASSERT_TRUE(waitFor([&] { return (me = visibleItem(window_, "label", QStringLiteral("我的"))) != nullptr; }));
  ASSERT_TRUE(QMetaObject::invokeMethod(me, "activated"));
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(waitFor([&] { return (entry = visibleItem(window_, "label", QStringLiteral("关于"))) != nullptr; }));
  QTest::qWait(300);
  ASSERT_TRUE(QMetaObject::invokeMethod(entry, "clicked"));
  QQuickItem* name = named(QStringLiteral("aboutProductName"));
  ASSERT_NE(name, nullptr);
  EXPECT_NE(shown(QStringLiteral("版本 2.0.0")), nullptr);
  EXPECT_NE(shown(QStringLiteral("开源许可")), nullptr);
  checkPicture(window_, "about", name);
  // The way back, the three rows, the source link and the two licence buttons.
  expectWorkableByKeyboardAndReader(7);

  // The mail row copies its address.
  QQuickItem* mailRow = named(QStringLiteral("supportMailRow"));
  ASSERT_NE(mailRow, nullptr);
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(QMetaObject::invokeMethod(mailRow, "clicked"));
  QQuickItem* copied = shown(QStringLiteral("邮箱已复制"));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("support@orbiq.example"));
  checkPicture(window_, "about-copied", copied);
  ASSERT_TRUE(gone(QStringLiteral("邮箱已复制")));

  // Scrolled to its end at each size: the licence section whole.
  QQuickItem* scroller = named(QStringLiteral("openSourceSection"));
  while (scroller != nullptr && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
  ASSERT_NE(scroller, nullptr);
  const auto toEnd = [scroller] {
    scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
  };
  QQuickItem* gplButton = shown(QStringLiteral("查看 GPL 许可证"));
  ASSERT_NE(gplButton, nullptr);
  checkPicture(window_, "about-licences", gplButton, false, toEnd);

  // The GPL page, twice: the same whole text each time.
  QString firstText;
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    pressButton(window_, QStringLiteral("查看 GPL 许可证"));
    QQuickItem* licence = named(QStringLiteral("licenceText"));
    ASSERT_NE(licence, nullptr);
    ASSERT_TRUE(waitFor([&] { return licence->property("text").toString().size() > 30000; }));
    EXPECT_EQ(licence->property("font").value<QFont>().pointSize(), 12);
    EXPECT_TRUE(QFontInfo(licence->property("font").value<QFont>()).fixedPitch()) << "monospace";
    if (opening == 0) {
      firstText = licence->property("text").toString();
      EXPECT_TRUE(firstText.contains(QStringLiteral("GNU GENERAL PUBLIC LICENSE")));
      checkPicture(window_, "licence-gpl", named(QStringLiteral("pageTitle")));
    }
    EXPECT_EQ(licence->property("text").toString(), firstText);
    back();
  }

  pressButton(window_, QStringLiteral("其他开源组件"));
  QQuickItem* heading = named(QStringLiteral("componentsApplicationName"));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->property("text").toString(), QStringLiteral("Orbiq"));
  for (const char* component : {"qt6-base", "qcoro", "curl", "openssl", "pcre2"}) {
    EXPECT_NE(shown(QString::fromUtf8(component)), nullptr) << component;
  }
  checkPicture(window_, "licence-components", heading);
  clickShowing(window_, QStringLiteral("qtkeychain"));
  QQuickItem* componentLicence = named(QStringLiteral("licenceText"));
  ASSERT_NE(componentLicence, nullptr);
  ASSERT_TRUE(waitFor([&] { return componentLicence->property("text").toString().contains(QStringLiteral("Copyright")); }));
  checkPicture(window_, "licence-component", named(QStringLiteral("pageTitle")));
  back();
  back();
  back();
}

}  // namespace
}  // namespace orbiq::shell

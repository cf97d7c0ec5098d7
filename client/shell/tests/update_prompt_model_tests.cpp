// The update prompt's view models over the real updater against the
// development control plane: the dialog's download (cut and resumed), its
// launch and what a failed one leaves, forced releases, and the checks of the
// blocking page and the shell's first display.
#include "client/connection/helper_records.h"
#include "client/platform/detached_program.h"
#include "client/shell/screens/main_shell_model.h"
#include "client/shell/screens/screen_services.h"
#include "client/shell/screens/update_blocking_page_model.h"
#include "client/shell/screens/update_dialog_model.h"
#include "client/testing/run_task.h"
#include "client/updates/testing/update_stand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orbiq::shell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::waitUntil;

constexpr const char* installerPath = "/releases/orbiq-setup.exe";
// 2 << 20 is 2,097,152 bytes, which the dialog shows as 2.00 MB. A transfer cut in the middle
// stops at 1,048,576.
constexpr std::size_t installerSize = 2 << 20;

// The helper's check, refusing as many times as asked, then confirming.
class CountingVerifier : public updates::InstallerVerifier {
 public:
  // The digest is recorded before the refusal, so checked lists refused calls as well. With
  // refusals at 1 the first call throws and the second succeeds.
  QCoro::Task<void> verifyInstaller(std::string, std::string sha256) override {
    checked.push_back(std::move(sha256));
    if (refusals > 0) {
      --refusals;
      throw connection::TunnelException("binary_mismatch", "sha256 differs");
    }
    // co_return makes this function a coroutine, so the exception above travels in the task and
    // reaches whoever awaits it.
    co_return;
  }
  int refusals = 0;
  std::vector<std::string> checked;
};

class UpdatePrompt : public ::testing::Test {
 protected:
  // The release is set up before any test checks for one. A test that needs a different kind of
  // release calls stand_.release() again before its own check.
  UpdatePrompt() {
    stand_.release({{"installer_size", installerSize}});
    dialog_.setServices(&services_);
    QObject::connect(&dialog_, &UpdateDialogModel::closeRequested, [this] { ++closeRequests_; });
    QObject::connect(&dialog_, &UpdateDialogModel::changed, [this] {
      // changed also fires for things other than progress, so a text is stored only while progress
      // shows and only if it differs from the last one stored.
      if (dialog_.progressShown() && (seen_.empty() || seen_.back() != dialog_.progressText())) {
        seen_.push_back(dialog_.progressText());
      }
    });
  }

  // Checks, then offers what was found.
  void offerRelease() {
    // An ASSERT in this helper or in press() returns from the helper only; the calling test
    // continues with its own checks.
    ASSERT_TRUE(testing_support::runTask(updater_.checkForRelease()).has_value()) << updater_.statusMessage().value_or("");
    ASSERT_TRUE(dialog_.offer());
  }

  // Presses the filled button and waits for the run to end.
  void press() {
    ASSERT_TRUE(dialog_.buttonsEnabled());
    // install() only starts the run and returns while the dialog is still busy, hence the wait.
    // The run may end in success or failure, and the caller tells which from errorText().
    dialog_.install();
    ASSERT_TRUE(waitUntil([&] { return !dialog_.busy(); }, 30s));
  }

  // What the control plane served for each installer request: status, content range, bytes.
  std::vector<json> installerAnswers() {
    std::vector<json> answers;
    // One entry for each request the stand recorded, so the size of the result is the number of
    // downloads attempted, and a resumed one counts as a second.
    for (const json& request : stand_.requestsFor(installerPath)) answers.push_back(request["answer"]);
    return answers;
  }

  updates::testing::UpdateStand stand_;
  CountingVerifier verifier_;
  std::vector<fs::path> launched_;
  // The updater is given the counting verifier and a launcher that only records the path, so no
  // installer is really started. This initializer uses stand_ and the address of verifier_, and
  // the services below use updater_, so the declaration order matters.
  updates::UpdateService& updater_ = stand_.service(
      &verifier_, [this](const platform::OpenedProgram& program) { launched_.push_back(program.path()); });
  // The updater is the only service supplied; the other five are null.
  ScreenServices services_{ScreenServices::Parts{nullptr, nullptr, nullptr, nullptr, &updater_, nullptr}};
  UpdateDialogModel dialog_;
  int closeRequests_ = 0;
  std::vector<QString> seen_;  // the progress texts in the order shown
};

TEST_F(UpdatePrompt, NothingIsOfferedWithoutAVerifiedRelease) {
  EXPECT_FALSE(dialog_.offer());
  EXPECT_TRUE(dialog_.title().isEmpty());
  // Without an accepted offer there is nothing to install, so the press must not start a run.
  dialog_.install();
  EXPECT_FALSE(dialog_.busy());
  stand_.release({{"manifest", "expired"}});
  // The result is ignored on purpose: what counts is that a check which ran, but met an expired
  // manifest, still leaves nothing to offer.
  testing_support::runTask(updater_.checkForRelease());
  EXPECT_FALSE(dialog_.offer());
}

TEST_F(UpdatePrompt, AnOptionalReleaseDownloadsWithProgressLaunchesAndCloses) {
  offerRelease();
  EXPECT_EQ(dialog_.title(), QStringLiteral("发现新版本"));
  EXPECT_EQ(dialog_.versionLine(), QStringLiteral("v2.0.0 → v2.1.0（2.00 MB）"));
  EXPECT_EQ(dialog_.notes(), QStringLiteral("修复了一些问题。"));
  EXPECT_TRUE(dialog_.forcedNote().isEmpty());
  EXPECT_TRUE(dialog_.laterShown());
  EXPECT_TRUE(dialog_.dismissible());
  EXPECT_EQ(dialog_.installLabel(), QStringLiteral("立即更新"));

  press();
  EXPECT_TRUE(dialog_.errorText().isEmpty()) << dialog_.errorText().toStdString();
  ASSERT_EQ(launched_.size(), 1u);
  // The file is named after the release's digest, and the verifier is asked about that same digest
  // exactly once.
  EXPECT_EQ(launched_[0], stand_.updatesFolder() / ("update-" + updater_.release()->sha256 + ".exe"));
  EXPECT_EQ(verifier_.checked, (std::vector<std::string>{updater_.release()->sha256}));
  EXPECT_EQ(closeRequests_, 1) << "an optional release's dialog closes once its installer started";
  // At least one download text and the final verifying text. How many percentages appear between
  // them depends on timing, so only the first and last are checked.
  ASSERT_GE(seen_.size(), 2u);
  EXPECT_TRUE(seen_.front().startsWith(QStringLiteral("下载中 "))) << seen_.front().toStdString();
  EXPECT_EQ(seen_.back(), QStringLiteral("正在校验并启动安装…"));
  EXPECT_FALSE(dialog_.progressShown()) << "nothing runs any more";
}

TEST_F(UpdatePrompt, ACutTransferSaysSoAndTheNextPressFetchesOnlyTheRest) {
  stand_.release({{"cut_transfers", 1}});
  offerRelease();
  press();
  EXPECT_EQ(dialog_.errorText(), QStringLiteral("下载中断，再次点击会从断点继续"));
  // The label stays that of a new download because the file is incomplete. "继续安装" appears only
  // when a whole installer was kept, as in the failed launch test.
  EXPECT_EQ(dialog_.installLabel(), QStringLiteral("立即更新"));
  EXPECT_TRUE(dialog_.preparedNote().isEmpty());
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(closeRequests_, 0) << "no failure closes the dialog";

  press();
  EXPECT_TRUE(dialog_.errorText().isEmpty()) << dialog_.errorText().toStdString();
  EXPECT_EQ(launched_.size(), 1u);
  const std::vector<json> answers = installerAnswers();
  ASSERT_EQ(answers.size(), 2u);
  // The first answer is a 200 cut at 1,048,576 of 2,097,152 bytes. The second must be a 206 with
  // the range "bytes 1048576-2097151/2097152", carrying the other 1,048,576 bytes. The last
  // position is the size minus one because ranges count from zero.
  const std::uint64_t half = answers[0]["body_bytes"];
  EXPECT_EQ(answers[0]["status"], 200);
  EXPECT_TRUE(answers[0]["cut"].get<bool>());
  EXPECT_EQ(half, installerSize / 2);
  EXPECT_EQ(answers[1]["status"], 206);
  EXPECT_EQ(answers[1]["content_range"], "bytes " + std::to_string(half) + "-" + std::to_string(installerSize - 1) +
                                             "/" + std::to_string(installerSize));
  EXPECT_EQ(answers[1]["body_bytes"], installerSize - half);
}

TEST_F(UpdatePrompt, AFailedLaunchKeepsTheInstallerAndTheNextPressStartsItWithoutADownload) {
  verifier_.refusals = 1;
  offerRelease();
  press();
  EXPECT_FALSE(dialog_.errorText().isEmpty());
  // The verifier's exception carries both a code and a message, and the test accepts either in the
  // dialog's text.
  EXPECT_TRUE(dialog_.errorText().contains(QStringLiteral("binary_mismatch")) ||
              dialog_.errorText().contains(QStringLiteral("sha256")))
      << dialog_.errorText().toStdString();
  EXPECT_EQ(dialog_.installLabel(), QStringLiteral("继续安装"));
  EXPECT_EQ(dialog_.preparedNote(), QStringLiteral("安装包已下载，可直接安装。"));
  EXPECT_TRUE(launched_.empty());

  press();
  EXPECT_TRUE(dialog_.errorText().isEmpty());
  EXPECT_EQ(launched_.size(), 1u);
  // The kept file is verified again before it starts: two checks, but a single download.
  EXPECT_EQ(verifier_.checked.size(), 2u);
  EXPECT_EQ(installerAnswers().size(), 1u) << "the kept installer was fetched again";

  // A fresh offer is a fresh dialog.
  ASSERT_TRUE(dialog_.offer());
  EXPECT_EQ(dialog_.installLabel(), QStringLiteral("立即更新"));
}

TEST_F(UpdatePrompt, AWrongDigestIsRefusedWithItsText) {
  // The manifest now publishes a digest that the served file does not have.
  stand_.release({{"published_sha256", std::string(64, 'a')}});
  offerRelease();
  press();
  EXPECT_EQ(dialog_.errorText(), QStringLiteral("安装包校验失败，已删除"));
  // The updater finds the mismatch itself, before the helper's verifier is asked. Nothing is kept,
  // so the button offers a full download again.
  EXPECT_TRUE(verifier_.checked.empty());
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(dialog_.installLabel(), QStringLiteral("立即更新"));
}

TEST_F(UpdatePrompt, AForcedReleaseCannotBePutOffAndStaysAfterItsLaunch) {
  // The running version is 2.0.0, below this minimum of 2.0.1, which is what makes the release
  // forced.
  stand_.release({{"min_supported", "2.0.1"}});
  offerRelease();
  EXPECT_EQ(dialog_.title(), QStringLiteral("需要更新"));
  EXPECT_EQ(dialog_.forcedNote(), QStringLiteral("当前版本已停止支持，请更新后继续使用。登录状态不会丢失。"));
  EXPECT_FALSE(dialog_.laterShown());
  EXPECT_FALSE(dialog_.dismissible());
  dialog_.later();
  EXPECT_EQ(closeRequests_, 0);

  press();
  EXPECT_EQ(launched_.size(), 1u);
  EXPECT_EQ(closeRequests_, 0) << "a forced dialog stays open";
  EXPECT_FALSE(dialog_.dismissible());
}

TEST_F(UpdatePrompt, WhileItRunsNothingElseStartsAndNothingClosesIt) {
  offerRelease();
  // Calls install() directly, because press() would wait until the run is over and the calls below
  // have to arrive during it.
  dialog_.install();
  ASSERT_TRUE(dialog_.busy());
  EXPECT_FALSE(dialog_.buttonsEnabled());
  EXPECT_FALSE(dialog_.dismissible());
  // None of these calls may have an effect during the run. The final counts prove it: one request,
  // one launch, and one close, which came from the launch.
  dialog_.later();
  dialog_.install();
  EXPECT_TRUE(dialog_.offer()) << "the dialog is there";
  EXPECT_TRUE(dialog_.busy()) << "a new offer does not drop what runs";
  ASSERT_TRUE(waitUntil([&] { return !dialog_.busy(); }, 30s));
  EXPECT_EQ(installerAnswers().size(), 1u);
  EXPECT_EQ(launched_.size(), 1u);
  EXPECT_EQ(closeRequests_, 1) << "only the launch closed it";
}

TEST_F(UpdatePrompt, ADialogGoneDuringTheDownloadStartsNothing) {
  offerRelease();
  // A dialog of its own, since the fixture's member cannot be destroyed in the middle of a test.
  // It shares the same updater, which lives on after it.
  auto dialog = std::make_unique<UpdateDialogModel>();
  dialog->setServices(&services_);
  ASSERT_TRUE(dialog->offer());
  dialog->install();
  dialog.reset();
  // Empty progress alone could also mean that the download had not begun, so a recorded installer
  // request is required too.
  ASSERT_TRUE(waitUntil([&] { return !updater_.progress().has_value() && !installerAnswers().empty(); }, 30s));
  // Something that must not happen cannot be waited for, so the event loop gets extra time in
  // which a wrong launch would show.
  testing_support::spinEventLoop(300ms);
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(verifier_.checked.empty());
}

// The check a person starts from the blocking page (the settings page's is the same action).
TEST_F(UpdatePrompt, TheBlockingPagesCheckTellsWhatItFound) {
  UpdateBlockingPageModel page;
  page.setServices(&services_);
  std::vector<std::pair<QString, bool>> notices;
  int found = 0;
  QObject::connect(&page, &UpdateBlockingPageModel::notice,
                   [&](const QString& text, bool isError) { notices.emplace_back(text, isError); });
  QObject::connect(&page, &UpdateBlockingPageModel::releaseFound, [&] { ++found; });
  const auto check = [&] {
    page.check();
    // The action must be busy as soon as check() returns; otherwise the wait below could end
    // before the check had begun.
    EXPECT_TRUE(page.checkAction()->busy());
    ASSERT_TRUE(waitUntil([&] { return !page.checkAction()->busy(); }, 10s));
  };

  // A manifest that yields no release gives a plain notice, not an error. The same page runs
  // through all the cases, so notices and found are reset before each.
  const struct {
    json release;
    const char* notice;  // null: a release was found
    bool isError;
  } cases[] = {
      {{{"manifest", "none"}}, "已是最新版本", false},
      {{{"manifest", "expired"}}, "更新信息已过期", false},
      {{{"manifest", "wrong_platform"}}, "更新信息与当前平台不符", false},
      {{{"manifest", "valid"}}, nullptr, false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.release.dump());
    notices.clear();
    found = 0;
    stand_.release(item.release);
    check();
    if (item.notice == nullptr) {
      EXPECT_EQ(found, 1);
      EXPECT_TRUE(notices.empty()) << "the dialog tells of it";
    } else {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(notices, (std::vector<std::pair<QString, bool>>{{QString::fromUtf8(item.notice), item.isError}}));
    }
  }

  notices.clear();
  // A single failed request, answered with 503 and a message. Unlike the manifests above it is
  // reported as an error, in the server's own words.
  stand_.dev("POST", "/__dev/scenarios",
             {{"path", "/api/v1/client/releases/latest"},
              {"times", 1},
              {"status", 503},
              {"body", {{"error", {{"code", "unavailable"}, {"message", "维护中"}}}}}});
  check();
  EXPECT_EQ(notices, (std::vector<std::pair<QString, bool>>{{QStringLiteral("维护中"), true}}));
  EXPECT_TRUE(page.checkAction()->errorText().isEmpty()) << "a toast, not a line under the button";
}

TEST_F(UpdatePrompt, TheShellBlocksUntilAReleaseIsFoundAndItsQuietCheckOffersOne) {
  MainShellModel shell;
  shell.setUpdates(&updater_);
  int offered = 0;
  QObject::connect(&shell, &MainShellModel::updateOffered, [&] { ++offered; });
  EXPECT_FALSE(shell.updateBlocking());
  // 3.0 is above the running 2.0.0, so the shell blocks at once, before any check.
  updater_.setMinimumVersion("3.0");
  EXPECT_TRUE(shell.updateBlocking());

  // A quiet check that fails shows nothing and offers nothing.
  stand_.dev("POST", "/__dev/scenarios", {{"path", "/api/v1/client/releases/latest"}, {"times", 1}, {"status", 503}});
  shell.shown();
  // The request is recorded before its answer has been fully handled, so the event loop runs a
  // little longer before the test concludes that nothing was offered.
  ASSERT_TRUE(waitUntil([&] { return !stand_.requestsFor("/api/v1/client/releases/latest").empty(); }, 10s));
  testing_support::spinEventLoop(300ms);
  EXPECT_EQ(offered, 0);
  EXPECT_TRUE(shell.updateBlocking());

  // The failure was set for one request only, so this second shell's check succeeds. Both shells
  // count into offered, which is still 0 here, and calling shown() twice must raise it only to 1.
  MainShellModel next;
  next.setUpdates(&updater_);
  QObject::connect(&next, &MainShellModel::updateOffered, [&] { ++offered; });
  next.shown();
  next.shown();
  ASSERT_TRUE(waitUntil([&] { return offered > 0; }, 10s));
  testing_support::spinEventLoop(300ms);
  EXPECT_EQ(offered, 1) << "once per shell";
  EXPECT_FALSE(next.updateBlocking()) << "the dialog takes over";
  // The dialog shares the updater, so it can offer what the shell's check found without a check of
  // its own.
  ASSERT_TRUE(dialog_.offer());
  EXPECT_EQ(dialog_.title(), QStringLiteral("需要更新")) << "the minimum version forces the release";
}

}  // namespace
}  // namespace orbiq::shell::testing

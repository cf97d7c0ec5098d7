/*
 * Checks the wording and the switches of the update dialog without opening a window. Most cases
 * start from offered(), change a few fields of the state and compare the view that
 * updateDialogView derives from it; sizes and progress texts have tables of their own. The texts
 * are compared exactly, so a changed wording has to be changed here as well.
 */
#include "client/updates/update_prompt_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orbiq::updates {
namespace {

// An idle dialog with nothing downloaded. The size of 13107200 bytes is 12.5 × 1048576, hence the
// "12.5 MB" in the version line.
UpdateDialogState offered(bool forced) {
  UpdateDialogState state;
  state.currentVersion = AppVersion::parse("2.0.0");
  state.offeredVersion = AppVersion::parse("2.1.0");
  state.installerSize = 13107200;
  state.forced = forced;
  state.notes = "修复了一些问题。";
  return state;
}

// Three significant digits from KB on: 1536 / 1024 gives "1.50 KB", 10240 gives "10.0 KB" and
// 157286400 gives "150 MB". Whole bytes have no decimals, and 2048 TB keeps all its digits for
// want of a larger unit.
TEST(UpdatePromptRulesTest, InstallerSizesInUnitsOf1024) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {900, "900 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {10240, "10.0 KB"},
      {15728640, "15.0 MB"},
      {13107200, "12.5 MB"},
      {157286400, "150 MB"},
      {5ull << 40, "5.00 TB"},
      {2048ull << 40, "2048 TB"},  // TB is the largest unit
  };
  for (const auto& entry : cases) EXPECT_EQ(installerSizeText(entry.bytes), entry.text) << entry.bytes;
}

// Rounded to the nearest percent: 0.426 is 42.6 and reads 43. Only a progress of 1.0 switches to
// the text about checking.
TEST(UpdatePromptRulesTest, ProgressReadsAsAWholePercentUntilTheCheck) {
  const struct {
    double progress;
    const char* text;
  } cases[] = {
      {0.0, "下载中 0%"},
      {0.004, "下载中 0%"},
      {0.426, "下载中 43%"},
      {0.5, "下载中 50%"},
      {0.999, "下载中 100%"},  // rounded, still downloading
      {1.0, "正在校验并启动安装…"},
  };
  for (const auto& entry : cases) EXPECT_EQ(progressText(entry.progress), entry.text) << entry.progress;
}

TEST(UpdatePromptRulesTest, OptionalAndForcedReleasesDifferInTitleTextAndButtons) {
  const UpdateDialogView optional = updateDialogView(offered(false));
  EXPECT_EQ(optional.title, "发现新版本");
  EXPECT_EQ(optional.versionLine, "v2.0.0 → v2.1.0（12.5 MB）");
  EXPECT_EQ(optional.forcedNote, std::nullopt);
  EXPECT_EQ(optional.notes, "修复了一些问题。");
  EXPECT_TRUE(optional.laterShown);
  EXPECT_EQ(optional.installLabel, "立即更新");
  EXPECT_TRUE(optional.buttonsEnabled);
  EXPECT_TRUE(optional.dismissible);
  EXPECT_EQ(optional.preparedNote, std::nullopt);
  EXPECT_EQ(optional.progressValue, std::nullopt);
  EXPECT_EQ(optional.error, std::nullopt);

  const UpdateDialogView forced = updateDialogView(offered(true));
  EXPECT_EQ(forced.title, "需要更新");
  EXPECT_EQ(forced.forcedNote, "当前版本已停止支持，请更新后继续使用。登录状态不会丢失。");
  EXPECT_FALSE(forced.laterShown);
  EXPECT_FALSE(forced.dismissible);
  EXPECT_EQ(forced.installLabel, "立即更新");
}

TEST(UpdatePromptRulesTest, BusyDisablesBothButtonsAndShowsProgressOnlyWhileItHasAValue) {
  UpdateDialogState state = offered(false);
  state.busy = true;
  UpdateDialogView view = updateDialogView(state);
  EXPECT_FALSE(view.buttonsEnabled);
  EXPECT_FALSE(view.dismissible) << "closing would leave the download to no one";
  EXPECT_EQ(view.progressValue, std::nullopt) << "no value yet: no bar";

  state.progress = 0.426;
  view = updateDialogView(state);
  EXPECT_EQ(view.progressValue, 0.426);
  EXPECT_EQ(view.progressText, "下载中 43%");

  // A full bar with work still running is the state during launchInstaller, which sets the
  // progress to 1.0.
  state.progress = 1.0;
  state.installerPrepared = true;
  view = updateDialogView(state);
  EXPECT_EQ(view.progressText, "正在校验并启动安装…");
  EXPECT_EQ(view.preparedNote, std::nullopt) << "not while it is being started";

  // Progress of a download the dialog does not run is not its own.
  state.busy = false;
  // The progress stays at 1.0 from above, so the missing bar is due to busy alone.
  state.installerPrepared = false;
  EXPECT_EQ(updateDialogView(state).progressValue, std::nullopt);
}

// The error and the prepared installer are shown independently: a failed launch keeps its message
// while the button offers to go on. Being forced still hides the "later" button.
TEST(UpdatePromptRulesTest, APreparedInstallerAfterAFailedLaunchReadsContinue) {
  UpdateDialogState state = offered(true);
  state.installerPrepared = true;
  state.error = "安装包校验失败，已删除";
  const UpdateDialogView view = updateDialogView(state);
  EXPECT_EQ(view.installLabel, "继续安装");
  EXPECT_EQ(view.preparedNote, "安装包已下载，可直接安装。");
  EXPECT_EQ(view.error, "安装包校验失败，已删除");
  EXPECT_TRUE(view.buttonsEnabled);
  EXPECT_FALSE(view.laterShown);

  state.notes.clear();
  EXPECT_TRUE(updateDialogView(state).notes.empty());
}

}  // namespace
}  // namespace orbiq::updates

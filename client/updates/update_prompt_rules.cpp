/*
 * Turns the state of the update dialog into the texts and switches it shows. updateDialogView
 * calls the other functions for the version line and the progress text; nothing is stored between
 * calls, so the same state gives the same view.
 */
#include "client/updates/update_prompt_rules.h"

#include "client/account/display_formats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbiq::updates {

std::string installerSizeText(std::uint64_t bytes) {
  // The formatter takes a signed number. A size above its maximum is cut to it, since a plain cast
  // would turn it negative.
  const auto clamped = static_cast<std::int64_t>(
      std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  return account::formatDataSize(clamped);
}

std::string progressText(double progress) {
  if (progress >= 1.0) return "正在校验并启动安装…";
  // Negative progress counts as 0, and 0.999 rounds up to 100% while the download still runs.
  const long percent = std::lround(std::max(progress, 0.0) * 100.0);
  return "下载中 " + std::to_string(percent) + "%";
}

std::string versionLine(const AppVersion& current, const AppVersion& offered, std::uint64_t installerSize) {
  return "v" + current.text() + " → v" + offered.text() + "（" + installerSizeText(installerSize) + "）";
}

UpdateDialogView updateDialogView(const UpdateDialogState& state) {
  UpdateDialogView view;
  view.title = state.forced ? "需要更新" : "发现新版本";
  view.versionLine = versionLine(state.currentVersion, state.offeredVersion, state.installerSize);
  // Progress counts only while this dialog is busy.
  const bool progressShown = state.busy && state.progress.has_value();
  if (state.installerPrepared && !state.busy && !progressShown) view.preparedNote = "安装包已下载，可直接安装。";
  if (state.forced) view.forcedNote = "当前版本已停止支持，请更新后继续使用。登录状态不会丢失。";
  view.notes = state.notes;
  if (progressShown) {
    view.progressValue = std::clamp(*state.progress, 0.0, 1.0);
    view.progressText = progressText(*state.progress);
  }
  view.error = state.error;
  view.laterShown = !state.forced;
  view.installLabel = state.installerPrepared ? "继续安装" : "立即更新";
  view.buttonsEnabled = !state.busy;
  view.dismissible = !state.forced && !state.busy;
  return view;
}

}  // namespace orbiq::updates

#pragma once

#include "client/updates/app_version.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::updates {

// What the update dialog knows at one moment.
struct UpdateDialogState {
  AppVersion currentVersion = AppVersion::parse("0");
  AppVersion offeredVersion = AppVersion::parse("0");
  std::uint64_t installerSize = 0;
  bool forced = false;
  std::string notes;
  bool busy = false;               // this dialog's download or launch runs
  bool installerPrepared = false;  // a verified installer is at hand from an earlier press
  std::optional<double> progress;  // the updater's progress
  std::optional<std::string> error;
};

// What the dialog shows for it; every text exactly as written here.
struct UpdateDialogView {
  std::string title;
  std::string versionLine;
  std::optional<std::string> preparedNote;
  std::optional<std::string> forcedNote;
  std::string notes;                    // empty: no notes area
  std::optional<double> progressValue;  // the bar, 0 to 1, when shown
  std::string progressText;             // below the bar
  std::optional<std::string> error;
  bool laterShown = false;  // "稍后": only an optional release may be put off
  std::string installLabel;
  bool buttonsEnabled = true;
  // Esc and a click outside close it: never for a forced release, nor while
  // its own work runs (nothing would be left to carry that work through).
  bool dismissible = false;
};

UpdateDialogView updateDialogView(const UpdateDialogState& state);

// "900 B", "1.50 KB", "15.0 MB", "150 MB".
std::string installerSizeText(std::uint64_t bytes);
// "下载中 43%" for 0.426; "正在校验并启动安装…" from 1 on.
std::string progressText(double progress);
// "v2.0.0 → v2.1.0（12.5 MB）".
std::string versionLine(const AppVersion& current, const AppVersion& offered, std::uint64_t installerSize);

}  // namespace orbiq::updates

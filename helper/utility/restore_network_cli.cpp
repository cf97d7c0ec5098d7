#include "helper/utility/restore_network_cli.h"

#include "common/time_format.h"
#include "helper/log.h"
#include "helper/platform/log_append.h"
#include "helper/utility/executable_folder.h"

namespace nexgate {
namespace {

constexpr std::string_view alreadyClear = "network already clear";

}  // namespace

std::string restoreNetworkMessage(const PipeCallResult& response) {
  if (!response.transportError.empty()) {
    return std::string(alreadyClear) + "\nhelper pipe unavailable: " + response.transportError;
  }
  // The service's own log text is used only from a successful answer holding a non-empty string; a
  // refusal or another shape falls through to the fixed text.
  if (response.ok && response.result.is_object()) {
    const auto log = response.result.find("log");
    if (log != response.result.end() && log->is_string() && !log->get_ref<const std::string&>().empty()) {
      return log->get<std::string>();
    }
  }
  return std::string(alreadyClear);
}

int restoreNetworkCLI() { return restoreNetworkCLI(exeDir(), [] { return std::chrono::system_clock::now(); }); }

int restoreNetworkCLI(const std::string& logFolder, const WallClock& clock) {
  const std::string message = restoreNetworkMessage(pipeCall("restore-network"));
  logLine(message);

  const std::string path = logFolder + "/restore-network.log";
  const AppendOutcome appended = appendToFile(path, orbiq::rfc3339Local(clock()) + " " + message + "\n");
  if (!appended.error.empty()) logLine("log: " + appended.error);
  if (!appended.opened) return 1;
  return 0;
}

}  // namespace nexgate

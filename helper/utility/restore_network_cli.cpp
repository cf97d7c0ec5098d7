/*
 * Asks the service to restore the network, turns its answer into one message, and records that
 * message both through logLine and in a file. The request comes first and its failure does not
 * stop the run: the message then says so and is still recorded. Only failing to open the file
 * changes the exit status.
 */
#include "helper/utility/restore_network_cli.h"

#include "common/time_format.h"
#include "helper/log.h"
#include "helper/platform/linux/system_error_text.h"
#include "helper/utility/executable_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nexgate {
namespace {

constexpr std::string_view alreadyClear = "network already clear";

// Opens the log for appending; a new file gets exactly 0644 whatever the umask.
int openLogForAppend(const std::string& path) {
  for (;;) {
    // Tried without O_CREAT first, so an existing file keeps its mode. O_NOFOLLOW refuses a
    // symbolic link as the last path component, and that error is returned at once because it is
    // not ENOENT.
    const int existing = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (existing >= 0 || errno != ENOENT) return existing;
    // O_EXCL makes success mean that this call created the file, so the fchmod below cannot touch
    // anyone else's.
    const int created = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (created >= 0) {
      ::fchmod(created, 0644);
      return created;
    }
    if (errno != EEXIST) return created;
    // Another writer created it in between: open that one.
  }
}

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
  const int fd = openLogForAppend(path);
  if (fd < 0) {
    logLine("log: open " + path + ": " + systemErrorText(errno));
    return 1;
  }
  const std::string line = orbiq::rfc3339Local(clock()) + " " + message + "\n";
  // One write keeps the line whole next to other appenders.
  const ssize_t written = ::write(fd, line.data(), line.size());
  // A failed or short write is only logged; the exit status stays 0.
  if (written != static_cast<ssize_t>(line.size())) {
    logLine("log: write " + path + ": " + (written < 0 ? systemErrorText(errno) : "short write"));
  }
  ::close(fd);
  return 0;
}

}  // namespace nexgate

#include "helper/platform/run_folder.h"

#include "common/platform/pipe_location.h"
#include "helper/log.h"
#include "helper/platform/pipe_transport.h"
#include "helper/platform/process_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

namespace nexgate {
std::string engineRunFolder() {
  return std::filesystem::path(pipeLocation(pipeName)).parent_path().append("nexgate").string();
}

MaybeFailure prepareRunFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return runFolderFailure(folder, std::strerror(errno));
  // Checked and set through the open folder, so a symlink swapped in is never followed.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    return runFolderFailure(folder, errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno));
  }
  struct stat info {};
  std::optional<std::string> problem;
  if (::fstat(descriptor, &info) != 0) {
    problem = std::strerror(errno);
  } else if (info.st_uid != ::geteuid()) {
    problem = "owned by another user";
  } else if ((info.st_mode & 07777) != 0711 && ::fchmod(descriptor, 0711) != 0) {
    // Others may pass through to an engine's own folder, but never list it.
    problem = std::strerror(errno);
  }
  ::close(descriptor);
  if (problem) return runFolderFailure(folder, *problem);
  return std::nullopt;
}

LeftoverCleanup removeEngineLeftovers(const std::string& folder, std::uint32_t engineUid) {
  LeftoverCleanup cleanup;
  std::error_code error;
  // An engine is found by its working folder, the real one: a path can read
  // the same in a user's own mount namespace, a device and inode cannot.
  std::map<std::pair<dev_t, ino_t>, std::string> workingFolders;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    struct stat info {};
    if (!isWorkingFolder(entry) || ::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    workingFolders.emplace(std::pair{info.st_dev, info.st_ino}, entry.path().string());
  }
  const std::vector<pid_t> killed = killProcessesWhere([&](const ProcessFacts& process) {
    const auto found = workingFolders.find({process.workingFolder.device, process.workingFolder.inode});
    if (found == workingFolders.end() || process.realUid != engineUid) return KillScope::none;
    logLine("engine: killing leftover engine process " + std::to_string(process.pid) + " in " + found->second);
    // The engine leads its own process group; whatever it started goes with it.
    return KillScope::processGroup;
  });
  cleanup.killedProcesses.assign(killed.begin(), killed.end());
  cleanup.removedFolders = removeWorkingFolders(folder);
  return cleanup;
}

}  // namespace nexgate

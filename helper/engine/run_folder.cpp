#include "helper/engine/run_folder.h"

#include "common/platform/pipe_location.h"
#include "helper/log.h"
#include "helper/platform/pipe_transport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace nexgate {
namespace {

Failure folderFailure(const std::string& folder, const std::string& why) {
  return Failure::plain("run folder " + folder + ": " + why);
}

bool inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

std::string engineRunFolder() {
  return std::filesystem::path(pipeLocation(pipeName)).parent_path().append("nexgate").string();
}

MaybeFailure prepareRunFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folderFailure(folder, std::strerror(errno));
  // Checked and set through the open folder, so a symlink swapped in is never followed.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    return folderFailure(folder, errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno));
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
  if (problem) return folderFailure(folder, *problem);
  return std::nullopt;
}

LeftoverCleanup removeEngineLeftovers(const std::string& folder) {
  LeftoverCleanup cleanup;
  std::error_code error;
  // An engine is found by its working folder: it runs with that folder as its
  // current directory, and nothing else on the machine does.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", linkError).string();
    if (linkError || !inside(cwd, folder)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    // The engine leads its own process group; whatever it started goes with it.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    cleanup.killedProcesses.push_back(pid);
    logLine("engine: killed leftover engine process " + name + " in " + cwd);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tun-", 0) != 0) continue;
    std::error_code removeError;
    std::filesystem::remove_all(entry.path(), removeError);
    if (removeError) {
      logLine("engine: removing leftover " + entry.path().string() + ": " + removeError.message());
      continue;
    }
    cleanup.removedFolders.push_back(entry.path().string());
    logLine("engine: removed leftover working folder " + entry.path().string());
  }
  return cleanup;
}

}  // namespace nexgate

#include "helper/platform/process_scan.h"

#include "helper/platform/linux/owned_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nexgate {
namespace {

// Raw calls: glibc 2.36 declares these without C linkage for C++.
int openProcessHandle(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

int signalThroughHandle(int handle, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0U));
}

std::optional<std::string> readSmallFile(int folder, const char* name) {
  const OwnedFd file(::openat(folder, name, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count == 0) return text;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

template <typename Number>
std::optional<Number> leadingNumber(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// The first of the four ids on the "Uid:" line of /proc/<pid>/status.
std::optional<uid_t> realUid(int processFolder) {
  const auto status = readSmallFile(processFolder, "status");
  if (!status) return std::nullopt;
  const auto line = status->find("\nUid:");
  if (line == std::string::npos) return std::nullopt;
  return leadingNumber<uid_t>(std::string_view(*status).substr(line + 5));
}

// The fifth field of /proc/<pid>/stat; the name before it is in parentheses
// and may hold anything, so counting starts after the last ')'.
std::optional<pid_t> processGroup(int processFolder) {
  const auto stat = readSmallFile(processFolder, "stat");
  if (!stat) return std::nullopt;
  const auto nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(nameEnd + 1);
  // " <state> <ppid> <pgrp>"
  for (int skipped = 0; skipped < 2; ++skipped) {
    const auto field = rest.find_first_not_of(' ');
    if (field == std::string_view::npos) return std::nullopt;
    const auto after = rest.find(' ', field);
    if (after == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(after);
  }
  return leadingNumber<pid_t>(rest);
}

std::optional<ProcessFacts> factsOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid);
  const OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  // Followed, the link leads to the folder itself, wherever it is mounted.
  struct stat cwd {};
  if (::fstatat(folder.get(), "cwd", &cwd, 0) != 0) return std::nullopt;
  const auto uid = realUid(folder.get());
  const auto group = processGroup(folder.get());
  if (!uid || !group) return std::nullopt;
  return ProcessFacts{pid, *uid, *group, FileIdentity{cwd.st_dev, cwd.st_ino}};
}

}  // namespace

std::vector<pid_t> killProcessesWhere(const std::function<KillScope(const ProcessFacts&)>& choose) {
  std::vector<pid_t> killed;
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
  if (!processes) return killed;
  while (const dirent* entry = ::readdir(processes.get())) {
    const std::string_view name(entry->d_name);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0 || pid == ::getpid()) continue;
    // Held from before the facts are read until the kill, so both concern one process.
    const OwnedFd handle(openProcessHandle(pid));
    if (handle.get() < 0) continue;
    const auto facts = factsOf(pid);
    if (!facts) continue;
    // Still alive now means the facts read were its own, not a successor's.
    if (signalThroughHandle(handle.get(), 0) != 0) continue;
    const KillScope scope = choose(*facts);
    if (scope == KillScope::none) continue;
    if (scope == KillScope::processGroup && facts->processGroup == pid) ::kill(-pid, SIGKILL);
    signalThroughHandle(handle.get(), SIGKILL);
    killed.push_back(pid);
  }
  return killed;
}

}  // namespace nexgate

/*
 * Bounds the memory and tasks of programs that tests start, by writing to the kernel's cgroup
 * files. The constructor finds this process's own group, makes a child group below it and writes
 * the limits, trying v1 before v2. Commands join through a shell prefix, counters are read back
 * from the same folder, and the destructor kills what is left inside before removing it. An empty
 * folder name stands for a bound that is not in force.
 */
#include "helper/tests/resource_cgroup.h"

#include "helper/tests/test_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace nexgate::testing {
namespace {

// The kernel refuses a bad limit at the write itself, and a buffered stream shows that only once
// flushed, so the state is read after the flush.
bool writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

// This process's group in one hierarchy: "memory" for v1, "" for the v2 line.
std::optional<std::string> ownGroup(const std::string& controller) {
  std::istringstream lines(readFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    // Commas on both sides make this a whole-name match: "4:memory:/a" is searched as ",memory,"
    // and yields "/a", while "cpu" does not match "cpuset". The v2 line starts with "0:" and names
    // no controller.
    const bool match = controller.empty() ? line.compare(0, 2, "0:") == 0 && controllers.empty()
                                          : ("," + controllers + ",").find("," + controller + ",") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return std::nullopt;
}

// The number after a key in a "key value" file (memory.events, memory.oom_control).
std::uint64_t keyedNumber(const std::string& path, const std::string& key) {
  std::istringstream lines(readFile(path));
  for (std::string name; lines >> name;) {
    std::uint64_t value = 0;
    if (!(lines >> value)) break;
    // Whole words are compared, so "oom_kill_disable 0" is passed over before "oom_kill 3" gives
    // 3. A missing file or key ends in 0.
    if (name == key) return value;
  }
  return 0;
}

std::uint64_t number(const std::string& path) {
  std::uint64_t value = 0;
  std::istringstream(readFile(path)) >> value;
  return value;
}

// Makes a child group below ours in the hierarchy mounted at `root`; empty on failure.
std::string makeGroup(const std::string& root, const std::string& own, const std::string& name) {
  const std::string folder = root + (own == "/" ? "" : own) + "/" + name;
  // A folder that already exists is taken over, so a leftover of the same name does not fail the
  // test.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return {};
  return folder;
}

void emptyAndRemove(const std::string& folder) {
  if (folder.empty()) return;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::istringstream pids(readFile(folder + "/cgroup.procs"));
    bool any = false;
    for (pid_t pid; pids >> pid;) {
      ::kill(pid, SIGKILL);
      any = true;
    }
    // Killed processes take a moment to leave the list, so removal waits for a pass that finds
    // none. It gives up after 50 passes of 100 ms, about five seconds.
    if (!any && ::rmdir(folder.c_str()) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

ResourceCgroup::ResourceCgroup(const std::string& name, std::uint64_t memoryBytes, std::uint64_t tasks) {
  if (const auto own = ownGroup("memory"); own && ::access("/sys/fs/cgroup/memory", W_OK) == 0) {
    memoryFolder_ = makeGroup("/sys/fs/cgroup/memory", *own, name);
    if (memoryFolder_.empty() || !writeText(memoryFolder_ + "/memory.limit_in_bytes", std::to_string(memoryBytes))) {
      error_ = "cannot make a v1 memory group below " + *own;
      // The exchange empties the member, so created() reports false and the destructor has nothing
      // left to remove.
      emptyAndRemove(std::exchange(memoryFolder_, {}));
      return;
    }
    if (const auto ownTasks = ownGroup("pids")) {
      tasksFolder_ = makeGroup("/sys/fs/cgroup/pids", *ownTasks, name);
      if (!tasksFolder_.empty() && !writeText(tasksFolder_ + "/pids.max", std::to_string(tasks))) {
        emptyAndRemove(std::exchange(tasksFolder_, {}));
      }
    }
    return;
  }
  const auto own = ownGroup("");
  for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    if (!own || readFile(std::string(root) + "/cgroup.controllers").find("memory") == std::string::npos) continue;
    const std::string parent = root + (*own == "/" ? "" : *own);
    writeText(parent + "/cgroup.subtree_control", "+memory +pids");
    const std::string folder = makeGroup(root, *own, name);
    // The write to subtree_control is not checked: if the memory controller was not enabled, the
    // child has no memory.max and the failure shows here.
    if (folder.empty() || !writeText(folder + "/memory.max", std::to_string(memoryBytes))) {
      emptyAndRemove(folder);
      continue;
    }
    memoryFolder_ = folder;
    version2_ = true;
    if (writeText(folder + "/pids.max", std::to_string(tasks))) tasksFolder_ = folder;
    return;
  }
  error_ = "no writable memory cgroup (v1 or v2) on this machine";
}

ResourceCgroup::~ResourceCgroup() {
  // On v2 both members can name the same folder, which is then removed once, by the next line.
  if (tasksFolder_ != memoryFolder_) emptyAndRemove(tasksFolder_);
  emptyAndRemove(memoryFolder_);
}

std::vector<std::string> ResourceCgroup::commandPrefix() const {
  std::string script;
  for (const std::string& folder : {memoryFolder_, tasksFolder_}) {
    if (folder.empty() || (version2_ && &folder == &tasksFolder_)) continue;
    script += "echo $$ > '" + folder + "/cgroup.procs' && ";
  }
  // exec keeps the process id that has just joined the group, so the command runs inside it. The
  // last "sh" of the prefix fills $0, which leaves the whole command in "$@".
  script += "exec \"$@\"";
  return {"sh", "-c", script, "sh"};
}

std::uint64_t ResourceCgroup::outOfMemoryKills() const {
  if (memoryFolder_.empty()) return 0;
  if (version2_) return keyedNumber(memoryFolder_ + "/memory.events", "oom_kill");
  return keyedNumber(memoryFolder_ + "/memory.oom_control", "oom_kill");
}

std::uint64_t ResourceCgroup::peakMemoryBytes() const {
  if (memoryFolder_.empty()) return 0;
  return number(memoryFolder_ + (version2_ ? "/memory.peak" : "/memory.max_usage_in_bytes"));
}

}  // namespace nexgate::testing

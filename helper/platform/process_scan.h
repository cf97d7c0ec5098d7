#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace nexgate {

// A file as the kernel knows it: unlike its path, a process in another mount
// namespace cannot make one of its own look like it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What the kernel says about a running process; none of it is text the
// process could choose.
struct ProcessFacts {
  pid_t pid = 0;
  uid_t realUid = 0;
  pid_t processGroup = 0;
  FileIdentity workingFolder;
};

enum class KillScope { none, process, processGroup };

// Offers every other process whose facts can be read (not zombies or kernel
// threads) to choose, and kills what it picks with SIGKILL: the process, or
// its whole group, which is only honoured when the process leads that group.
// The signal goes to the process that was examined even if its id is reused
// meanwhile. Returns the killed processes' ids.
std::vector<pid_t> killProcessesWhere(const std::function<KillScope(const ProcessFacts&)>& choose);

}  // namespace nexgate

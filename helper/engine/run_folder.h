#pragma once

#include "helper/protocol/outcome.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace nexgate {

// The helper's own run folder, beside its endpoint ("/run/nexgate"): it holds
// the engines' private working folders, which carry node passwords, so only
// root may list it.
std::string engineRunFolder();

// Creates the folder (mode 0711, root's) or checks that an existing one is a
// real folder that only root can change.
MaybeFailure prepareRunFolder(const std::string& folder);

struct LeftoverCleanup {
  std::vector<int> killedProcesses;
  std::vector<std::string> removedFolders;
};

// What an earlier helper that died left in the run folder: engines still
// working in it are killed (with their process groups), its "tun-*" folders
// removed. An engine is a process of the engine's user (real user id) whose
// working folder is one of those very folders. Only for a helper that owns the
// endpoint.
LeftoverCleanup removeEngineLeftovers(const std::string& folder, uid_t engineUid);

}  // namespace nexgate

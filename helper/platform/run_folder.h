#pragma once

#include "helper/protocol/outcome.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nexgate {

// The helper's own run folder, beside its endpoint ("/run/nexgate"; on Windows
// "nexgate" in the system's temporary folder): it holds the engines' private
// working folders, which carry node passwords, so only root (the system and
// administrators) may list it.
std::string engineRunFolder();

// Creates the folder (mode 0711, root's) or checks that an existing one is a
// real folder that only root can change.
MaybeFailure prepareRunFolder(const std::string& folder);

// A failure to prepare the run folder, naming it: "run folder <folder>: <why>".
Failure runFolderFailure(const std::string& folder, const std::string& why);

// Whether a folder entry is an engine's working folder by its name ("tun-...").
bool isWorkingFolder(const std::filesystem::directory_entry& entry);

// Removes every working folder in the run folder, logging each; the removed ones.
std::vector<std::string> removeWorkingFolders(const std::string& folder);

struct LeftoverCleanup {
  std::vector<int> killedProcesses;
  std::vector<std::string> removedFolders;
};

// What an earlier helper that died left in the run folder: engines still
// working in it are killed (with their process groups), its "tun-*" folders
// removed. An engine is a process of the engine's user (real user id) whose
// working folder is one of those very folders. On Windows the engines ended
// with the dead helper's job; only the folders remain. Only for a helper that
// owns the endpoint.
LeftoverCleanup removeEngineLeftovers(const std::string& folder, std::uint32_t engineUid);

}  // namespace nexgate

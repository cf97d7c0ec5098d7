/*
 * Recognises engine working folders by name and deletes them from the run folder, and words the
 * failures of preparing that folder.
 */
#include "helper/platform/run_folder.h"

#include "helper/log.h"

#include <system_error>

namespace nexgate {

Failure runFolderFailure(const std::string& folder, const std::string& why) {
  return Failure::plain("run folder " + folder + ": " + why);
}

bool isWorkingFolder(const std::filesystem::directory_entry& entry) {
  return entry.path().filename().string().rfind("tun-", 0) == 0;
}

std::vector<std::string> removeWorkingFolders(const std::string& folder) {
  std::vector<std::string> removed;
  std::error_code error;
  // With the error code given, a folder that cannot be opened yields no entries instead of an
  // exception, and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!isWorkingFolder(entry)) continue;
    std::error_code removeError;
    std::filesystem::remove_all(entry.path(), removeError);
    // One stubborn folder does not stop the rest; it is logged and left out of the result.
    if (removeError) {
      logLine("engine: removing leftover " + entry.path().string() + ": " + removeError.message());
      continue;
    }
    removed.push_back(entry.path().string());
    logLine("engine: removed leftover working folder " + entry.path().string());
  }
  return removed;
}

}  // namespace nexgate

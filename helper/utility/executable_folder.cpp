/*
 * Derives a folder from the running executable's path; a path without a folder part also gives
 * ".", never empty text.
 */
#include "helper/utility/executable_folder.h"

#include "helper/platform/process_paths.h"

#include <filesystem>

namespace nexgate {

std::string exeDir() {
  const auto executable = executablePath();
  if (!executable || executable->empty()) return ".";
  std::string folder = std::filesystem::path(*executable).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace nexgate

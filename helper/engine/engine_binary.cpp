#include "helper/engine/engine_binary.h"

#include "helper/platform/program_file.h"

#include <filesystem>

namespace nexgate {

EngineBinary engineBinary(const std::string& folder) {
  for (const std::string& name : engineProgramNames()) {
    std::string path = (std::filesystem::path(folder) / name).string();
    const ProgramFileCheck check = checkProgramFile(path);
    if (check.state == ProgramFileCheck::State::absent) continue;
    // The first one found decides: a refused file never lets the next one run.
    if (check.state == ProgramFileCheck::State::refused) {
      return {{}, CodedError(error_code::engineFailed, "engine binary missing: " + path + " " + check.why)};
    }
    return {std::move(path), std::nullopt};
  }
  return {{}, CodedError(error_code::engineFailed, "engine binary missing")};
}

}  // namespace nexgate

#include "helper/engine/engine_binary.h"

#include <sys/stat.h>

namespace nexgate {

EngineBinary engineBinary(const std::string& folder) {
  for (const char* name : {"engine", "sing-box"}) {
    std::string path = folder + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return {std::move(path), std::nullopt};
  }
  return {{}, CodedError(error_code::engineFailed, "engine binary missing")};
}

}  // namespace nexgate

#include "helper/engine/engine_binary.h"

#include <sys/stat.h>

namespace nexgate {

EngineBinary engineBinary(const std::string& folder) {
  for (const char* name : {"engine", "sing-box"}) {
    std::string path = folder + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    // Root runs whatever this file holds: only root may be able to change it.
    if (info.st_uid != 0) {
      return {{}, CodedError(error_code::engineFailed, "engine binary missing: " + path + " is not owned by root")};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return {{}, CodedError(error_code::engineFailed,
                             "engine binary missing: " + path + " is writable by group or others")};
    }
    return {std::move(path), std::nullopt};
  }
  return {{}, CodedError(error_code::engineFailed, "engine binary missing")};
}

}  // namespace nexgate

#include "helper/platform/program_file.h"

#include <sys/stat.h>

namespace nexgate {

std::vector<std::string> engineProgramNames() { return {"engine", "sing-box"}; }

ProgramFileCheck checkProgramFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  // Root runs whatever this file holds: only root may be able to change it.
  if (info.st_uid != 0) return {ProgramFileCheck::State::refused, "is not owned by root"};
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {ProgramFileCheck::State::refused, "is writable by group or others"};
  }
  return {ProgramFileCheck::State::usable, {}};
}

}  // namespace nexgate

#include "helper/platform/program_file.h"

#include "helper/platform/windows/windows_text.h"

#include <windows.h>

namespace nexgate {

std::vector<std::string> engineProgramNames() { return {"engine.exe", "sing-box.exe"}; }

ProgramFileCheck checkProgramFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wideText(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return {ProgramFileCheck::State::usable, {}};
}

}  // namespace nexgate

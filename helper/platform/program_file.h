#pragma once

#include <string>
#include <vector>

namespace nexgate {

// The engine program's file names, in order of preference: "engine" and
// "sing-box", on Windows with ".exe".
std::vector<std::string> engineProgramNames();

struct ProgramFileCheck {
  enum class State { absent, usable, refused };
  State state = State::absent;
  std::string why;  // for refused
};

// Absent: nothing there, or a folder. Refused: the helper would run what
// someone less privileged could change (Linux: not root's, or writable by
// group or others).
ProgramFileCheck checkProgramFile(const std::string& path);

}  // namespace nexgate

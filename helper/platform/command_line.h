#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nexgate {

// One command line for CreateProcessW from the program and its arguments,
// quoted so that the child's C runtime (CommandLineToArgvW rules) hands back
// exactly these arguments: spaces, quotes and backslashes before quotes
// included. "C:\Program Files\Orbiq\engine.exe" stays one argument.
std::string windowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace nexgate

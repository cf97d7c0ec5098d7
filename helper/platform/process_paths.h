#pragma once

#include <optional>
#include <string>

namespace nexgate {

// Full path of the running executable, when the system can tell.
std::optional<std::string> executablePath();

}  // namespace nexgate

#pragma once

#include <string>

namespace nexgate {

// The folder of the helper's executable, "." when the system cannot tell.
std::string exeDir();

}  // namespace nexgate

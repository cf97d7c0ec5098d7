#pragma once

#include <string>
#include <string_view>

namespace orbiq {

// Where the helper's endpoint of a pipe name lives on this platform. Both the
// helper (to listen) and the client (to connect) ask here.
std::string pipeLocation(std::string_view name);

// Where it lives when nothing overrides it.
std::string fixedPipeLocation(std::string_view name);

}  // namespace orbiq

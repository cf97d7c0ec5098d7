#include "common/platform/pipe_location.h"

namespace orbiq {

// Named pipes have one namespace per machine; there is nothing to override,
// and a second helper is told apart by its claim, not by another place.
std::string fixedPipeLocation(std::string_view name) { return "\\\\.\\pipe\\" + std::string(name); }

std::string pipeLocation(std::string_view name) { return fixedPipeLocation(name); }

}  // namespace orbiq

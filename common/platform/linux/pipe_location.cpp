#include "common/platform/pipe_location.h"

#include <cstdlib>

namespace orbiq {

// The runtime folder holding the endpoint: /run, or NEXGATE_PIPE_DIR for
// development and tests (helper and client read the same variable).
std::string fixedPipeLocation(std::string_view name) { return "/run/" + std::string(name); }

std::string pipeLocation(std::string_view name) {
  const char* folder = std::getenv("NEXGATE_PIPE_DIR");
  std::string location = (folder != nullptr && *folder != '\0') ? folder : "/run";
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  location += '/';
  location += name;
  return location;
}

}  // namespace orbiq

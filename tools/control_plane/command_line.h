#pragma once

#include "tools/control_plane/control_plane_server.h"

#include <string>
#include <variant>
#include <vector>

namespace orbiq::control_plane {

struct HelpRequested {};

// The options, "--help" or "-h", or a message saying what is wrong.
using CommandLine = std::variant<ServerOptions, HelpRequested, std::string>;

// --state <folder> --listen <IPv4>[:port]... [--name <DNS name>]...
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace orbiq::control_plane

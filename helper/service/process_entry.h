#pragma once

namespace nexgate {

// The helper's whole life: the restore command line, the service, or console mode.
// Returns the process exit status (console mode never returns).
int run(int argc, char** argv);

}  // namespace nexgate

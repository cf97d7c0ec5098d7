#pragma once

#include "helper/utility/pipe_call.h"

#include <chrono>
#include <functional>
#include <string>

namespace nexgate {

// The message logged and recorded for the service's answer to "restore-network".
std::string restoreNetworkMessage(const PipeCallResult& response);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The "restore-network" command line: asks the running service to restore the
// network, logs the outcome and appends it to "restore-network.log" in logFolder.
// The process exit status: 0, or 1 when the log file cannot be opened.
int restoreNetworkCLI();
int restoreNetworkCLI(const std::string& logFolder, const WallClock& clock);

}  // namespace nexgate

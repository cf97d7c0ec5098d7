#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "client/platform/helper_pipe.h"

namespace orbiq::platform {

// The helper's pipe on Linux: a Unix-domain stream socket at a path. Busy means
// the listener's backlog is full; connect then waits up to busyWait for room.
std::shared_ptr<const PipeEndpoint> unixSocketPipeEndpoint(std::string socketPath,
                                                           std::chrono::milliseconds busyWait);

// The Windows error number reported for a socket error.
int pipeErrorFromErrno(int error);

}  // namespace orbiq::platform

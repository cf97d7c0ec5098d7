#pragma once

#include "common/pipe_server_trust.h"

#include <windows.h>

#include <optional>

namespace orbiq {

// Reads who serves the instance at the client's end of a connected pipe:
// GetNamedPipeServerProcessId, then that process's token. None when the
// system will not tell (the process is gone, or we may not query it).
std::optional<PipeServerFacts> pipeServerFacts(HANDLE pipe);

// Whether a client may write to this pipe: its server is known and trusted.
bool pipeServedByTrustedProcess(HANDLE pipe);

}  // namespace orbiq

#pragma once

#include "common/pipe_server_trust.h"

#include <windows.h>

#include <optional>

namespace orbiq {

// The helper's service as the service control manager knows it.
inline constexpr const wchar_t* helperServiceName = L"tujjxhic3y7l2s4";

// Reads who serves the instance at the client's end of a connected pipe:
// GetNamedPipeServerProcessId, whether that is the process the service
// manager reports for the helper's running service, and that process's token
// where we may read it (a standard user may not read the service's; those
// facts stay empty then). None when the system will not name the server.
std::optional<PipeServerFacts> pipeServerFacts(HANDLE pipe);

// Whether a client may write to this pipe: its server is known and trusted.
bool pipeServedByTrustedProcess(HANDLE pipe);

}  // namespace orbiq

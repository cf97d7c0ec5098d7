#pragma once

#include "helper/platform/pipe_transport.h"

#include <chrono>
#include <string>

namespace nexgate {

// Who may open the helper's pipe: full access for the local system account and
// the administrators, read and write for interactive users; nobody else.
inline constexpr const wchar_t* pipeSecurityDescriptor = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";
inline constexpr unsigned long pipeBufferBytes = 65536;

// listenPipe() with the full pipe path and the time a client has to take each
// answer spelled out. The first instance must be the first of its name, so a
// pipe someone else created under the name is never served from.
ListenResult listenNamedPipe(const std::string& path,
                             std::chrono::milliseconds answerTimeLimit = answerWriteTimeLimit);

}  // namespace nexgate

#pragma once

#include "helper/platform/pipe_transport.h"

namespace nexgate {

class CommandDispatcher;

// Serves one connection until the client goes away, a read fails or a line is
// too long: one response line per non-blank request line, in order.
void serveConnection(const CommandDispatcher& dispatcher, PipeConnection& connection);

}  // namespace nexgate

#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/protocol/memory_budget.h"

namespace nexgate {

class CommandDispatcher;

// Serves one connection until the client goes away, a read or write fails or a
// line is too long (or, with a budget, more than it can pay for): one response
// line per non-blank request line, in order.
void serveConnection(const CommandDispatcher& dispatcher, PipeConnection& connection,
                     MemoryBudget* budget = nullptr);

}  // namespace nexgate

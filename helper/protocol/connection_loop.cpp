#include "helper/protocol/connection_loop.h"

#include "common/text.h"
#include "helper/protocol/command_dispatcher.h"
#include "helper/protocol/line_reader.h"
#include "helper/protocol/response_writing.h"

#include <string>

namespace nexgate {

void serveConnection(const CommandDispatcher& dispatcher, PipeConnection& connection, MemoryBudget* budget) {
  LineReader reader(connection, connectionReadBufferBytes, budget);
  const std::optional<PeerCredentials> caller = connection.peer();
  std::string line;
  while (reader.readLine(line, maximumRequestLineBytes) == LineReader::Status::line) {
    if (orbiq::trimSpace(line).empty()) continue;
    // A huge line's memory goes as soon as it is parsed; its charge stays until
    // the answer is written, paying for what the command built from it.
    const Response response = dispatcher.handleLine(line, caller, [&] { reader.freeLine(line); });
    const bool written = connection.writeAll(responseLine(response));
    reader.settle();
    // A client that does not take its answer in time, or has gone, gets no more:
    // the stream is no longer whole after a partial line.
    if (!written) return;
  }
}

}  // namespace nexgate

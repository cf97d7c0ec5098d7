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
    const Response response = dispatcher.handleLine(line, caller);
    // Give back the memory of a huge request before waiting for the next one.
    reader.release(line);
    connection.writeAll(responseLine(response));  // a failed write shows up as a failed read next
  }
}

}  // namespace nexgate

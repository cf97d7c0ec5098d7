#include "helper/protocol/connection_loop.h"

#include "common/text.h"
#include "helper/protocol/command_dispatcher.h"
#include "helper/protocol/line_reader.h"
#include "helper/protocol/response_writing.h"

#include <string>

namespace nexgate {

void serveConnection(const CommandDispatcher& dispatcher, PipeConnection& connection) {
  LineReader reader(connection, connectionReadBufferBytes);
  std::string line;
  while (reader.readLine(line, maximumRequestLineBytes) == LineReader::Status::line) {
    if (orbiq::trimSpace(line).empty()) continue;
    const Response response = dispatcher.handleLine(line);
    if (line.capacity() > connectionReadBufferBytes) {
      // Give back the memory of a huge request before waiting for the next one.
      line.clear();
      line.shrink_to_fit();
    }
    connection.writeAll(responseLine(response));  // a failed write shows up as a failed read next
  }
}

}  // namespace nexgate

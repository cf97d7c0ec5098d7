#include "common/pipe_server_trust.h"

namespace orbiq {

namespace {
constexpr const char* localSystemSid = "S-1-5-18";
}

bool pipeServerTrusted(const PipeServerFacts& server) {
  // A standard user may not open the service's token, so its process is
  // recognised by the service manager's word first.
  if (server.servedByTheService) return true;
  if (server.userSid == localSystemSid) return true;
  return server.elevated && server.administratorsEnabled;
}

}  // namespace orbiq

#include "common/pipe_server_trust.h"

namespace orbiq {

namespace {
constexpr const char* localSystemSid = "S-1-5-18";
}

bool pipeServerTrusted(const PipeServerFacts& server) {
  if (server.userSid == localSystemSid) return true;
  return server.elevated && server.administratorsEnabled;
}

}  // namespace orbiq

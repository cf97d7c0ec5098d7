#pragma once

#include <string>

namespace orbiq {

// What the system tells about the process serving a pipe instance a client
// reached, read from that process's token.
struct PipeServerFacts {
  std::string userSid;           // "S-1-5-18" for the local system account
  bool elevated = false;         // the token is elevated
  bool administratorsEnabled = false;  // the Administrators group is enabled in it, not deny-only
};

// Whether a client may send its request (which can carry node passwords) to
// that server. Anyone logged on may add instances under the helper's pipe
// name, so only the service (the local system account) or an elevated
// administrator, who could replace the service anyway, is trusted.
bool pipeServerTrusted(const PipeServerFacts& server);

}  // namespace orbiq

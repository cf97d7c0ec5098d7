#pragma once

#include <string>

namespace orbiq {

// What the system tells about the process serving a pipe instance a client
// reached: whether the service control manager names it as the helper's
// running service, and what its token says where the client may read it.
struct PipeServerFacts {
  std::string userSid;           // "S-1-5-18" for the local system account; empty when the token is unreadable
  bool elevated = false;         // the token is elevated
  bool administratorsEnabled = false;  // the Administrators group is enabled in it, not deny-only
  bool servedByTheService = false;     // its process is the one the service manager reports for the helper's service
};

// Whether a client may send its request (which can carry node passwords) to
// that server. Anyone logged on may add instances under the helper's pipe
// name, so only the service (by its process, or the local system account) or
// an elevated administrator, who could replace the service anyway, is trusted.
bool pipeServerTrusted(const PipeServerFacts& server);

}  // namespace orbiq

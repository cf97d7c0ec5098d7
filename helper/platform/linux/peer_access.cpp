#include "helper/platform/linux/peer_access.h"

#include <systemd/sd-login.h>
#include <unistd.h>

namespace nexgate {

bool peerServed(uid_t uid, bool logindIsRunning, bool loggedIn) {
  if (uid == 0) return true;
  if (!logindIsRunning) return true;
  return loggedIn;
}

// The same test sd-login itself uses (sd_booted() is about systemd as init,
// which is not the question here).
bool logindRunning() { return ::access("/run/systemd/seats/", F_OK) == 0; }

bool hasLoginSession(uid_t uid) { return ::sd_uid_get_sessions(uid, 0, nullptr) > 0; }

}  // namespace nexgate

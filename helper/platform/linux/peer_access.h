#pragma once

#include <sys/types.h>

namespace nexgate {

// Who may talk to the helper: root always; another user only while logged in
// (the Linux stand-in for "interactive users"). Without logind there is no way
// to tell, so every local user is served.
bool peerServed(uid_t uid, bool logindRunning, bool hasLoginSession);

// The live facts behind the decision, from sd-login.
bool logindRunning();
bool hasLoginSession(uid_t uid);

}  // namespace nexgate

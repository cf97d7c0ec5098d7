#pragma once

#include "helper/platform/pipe_transport.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace nexgate {

// Decides whether a connected peer, known by its user id, is served.
using PeerFilter = std::function<bool(uid_t uid)>;

// The helper's own rule with the live login facts.
bool peerServedNow(uid_t uid);

// listenPipe() with the socket path, the peer rule and the time a client has
// to take each answer spelled out.
ListenResult listenUnixSocket(const std::string& path, PeerFilter filter,
                              std::chrono::milliseconds answerTimeLimit = answerWriteTimeLimit);

}  // namespace nexgate

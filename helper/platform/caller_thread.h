#pragma once

#include "helper/platform/pipe_transport.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace nexgate {

// The number the helper's own account counts under, as a caller's uid does
// (root, and the local system account on Windows: 0).
std::uint32_t helperUserNumber();

// Runs work to its end on a thread of its own that has become the caller: its
// user and group, exactly the supplementary groups it connected with, and no
// capabilities. That thread ends with the work and so never returns to root.
// A root caller (or nullopt, the helper itself) keeps root's rights. Either
// way the thread runs at the lowest CPU priority, since any caller may ask for
// such work again and again. False, and work not run, when the thread could
// not shed root's rights. An exception from work is rethrown here.
bool runAsCaller(const std::optional<PeerCredentials>& caller, const std::function<void()>& work);

}  // namespace nexgate

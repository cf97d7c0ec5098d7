#pragma once

#include <sys/types.h>

namespace nexgate {

// The group the engine runs as. The kill switch admits sockets by owner group
// (nftables "meta skgid"), so this id must belong to the engine alone.
inline constexpr gid_t engineGroupId = 20913;

}  // namespace nexgate

#pragma once

namespace nexgate {

// Marks every descriptor above standard error close-on-exec, so a library's
// descriptor opened without the flag (libnftables' netlink socket) never
// reaches the engine. Only async-signal-safe calls: runs in the forked child.
// With `preferCloseRange` the kernel does it in one call (Linux 5.11 and
// later); on older kernels, or without it, each descriptor up to the open-file
// limit is marked in turn. False when neither works.
bool markInheritedDescriptorsCloseOnExec(bool preferCloseRange = true);

}  // namespace nexgate

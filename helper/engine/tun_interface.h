#pragma once

#include "helper/session/tunnel_parts.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nexgate {

// The index of the named network interface; an empty name is never found.
std::optional<unsigned> tunIndex(const std::string& name);

// Waits until the interface exists (its index), the engine has exited (its
// exit detail) or the limit passes ("tun interface not up"), looking again on
// every link notice of the kernel and at least every 100 ms. An empty name
// awaits nothing: index 0. With tunDeviceOnly an interface of that name
// counts only when it is a TUN device.
TunnelWait waitTunReady(const std::string& name, const RunningEngine& engine, std::chrono::milliseconds limit,
                        bool tunDeviceOnly = false);

// Returns once the interface is gone or the limit has passed.
void waitTunGone(const std::string& name, std::chrono::milliseconds limit);

}  // namespace nexgate

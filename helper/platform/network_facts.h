#pragma once

#include <cstdint>
#include <string_view>

namespace nexgate {

struct InterfaceCounters {
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
};

// Byte counters of the named interface; zeros when it does not exist or cannot be read.
InterfaceCounters interfaceCounters(std::string_view interfaceName);

// Whether the named interface is a TUN device (not a TAP device, not a
// physical or any other kind of interface).
bool isTunDevice(std::string_view interfaceName);

// Asks the system resolver to forget its cached answers. Best effort: failures are ignored.
void flushDnsCache();

}  // namespace nexgate

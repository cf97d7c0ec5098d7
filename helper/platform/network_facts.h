#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace nexgate {

struct InterfaceCounters {
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
};

// The index of the named network interface; nullopt when there is none.
std::optional<unsigned> interfaceIndex(std::string_view interfaceName);

// Byte counters of the named interface; zeros when it does not exist or cannot be read.
InterfaceCounters interfaceCounters(std::string_view interfaceName);

// Whether the named interface is a TUN device (not a TAP device, not a
// physical or any other kind of interface).
bool isTunDevice(std::string_view interfaceName);

// The kernel's notices of network interfaces appearing, changing or going.
// Open it before looking at an interface, so that nothing happening in
// between is missed.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // None when the notices cannot be subscribed to; callers then poll.
  static std::unique_ptr<LinkEvents> open();
  // Waits up to the limit for notices; true when some came (all are consumed).
  virtual bool wait(std::chrono::milliseconds limit) = 0;
};

// Asks the system resolver to forget its cached answers. Best effort: failures are ignored.
void flushDnsCache();

}  // namespace nexgate

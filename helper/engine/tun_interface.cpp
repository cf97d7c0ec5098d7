#include "helper/engine/tun_interface.h"

#include "helper/platform/network_facts.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace nexgate {
namespace {

// Link notices wake a wait at once; this bounds how late an engine's exit (or,
// without notices, the interface itself) is seen.
constexpr std::chrono::milliseconds checkInterval{100};

// Until the next look: a link notice, the check interval or the deadline, whichever comes first.
void pause(LinkEvents* events, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const auto wait = std::clamp(left, std::chrono::milliseconds(0), checkInterval);
  if (events != nullptr) {
    events->wait(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace

std::optional<unsigned> tunIndex(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return interfaceIndex(name);
}

TunnelWait waitTunReady(const std::string& name, const RunningEngine& engine, std::chrono::milliseconds limit,
                        bool tunDeviceOnly) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::unique_ptr<LinkEvents> events = name.empty() ? nullptr : LinkEvents::open();
  while (engine.alive()) {
    if (name.empty()) return {};
    // The kill switch opens whatever interface this names: "eth0" must never pass as the tunnel.
    if (const auto index = tunIndex(name); index && (!tunDeviceOnly || isTunDevice(name))) {
      return {*index, std::nullopt};
    }
    if (std::chrono::steady_clock::now() >= deadline) return {0, Failure::plain("tun interface not up")};
    pause(events.get(), deadline);
  }
  return {0, Failure::plain(engine.exitDetail())};
}

void waitTunGone(const std::string& name, std::chrono::milliseconds limit) {
  if (name.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::unique_ptr<LinkEvents> events = LinkEvents::open();
  while (tunIndex(name) && std::chrono::steady_clock::now() < deadline) pause(events.get(), deadline);
}

}  // namespace nexgate

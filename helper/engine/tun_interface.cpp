#include "helper/engine/tun_interface.h"

#include "helper/platform/network_facts.h"

#include <net/if.h>

#include <thread>

namespace nexgate {
namespace {

constexpr std::chrono::milliseconds pollInterval{100};

}  // namespace

std::optional<unsigned> tunIndex(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return std::nullopt;
  return index;
}

TunnelWait waitTunReady(const std::string& name, const RunningEngine& engine, std::chrono::milliseconds limit,
                        bool tunDeviceOnly) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (engine.alive()) {
    if (name.empty()) return {};
    // The kill switch opens whatever interface this names: "eth0" must never pass as the tunnel.
    if (const auto index = tunIndex(name); index && (!tunDeviceOnly || isTunDevice(name))) {
      return {*index, std::nullopt};
    }
    if (std::chrono::steady_clock::now() >= deadline) return {0, Failure::plain("tun interface not up")};
    std::this_thread::sleep_for(pollInterval);
  }
  return {0, Failure::plain(engine.exitDetail())};
}

void waitTunGone(const std::string& name, std::chrono::milliseconds limit) {
  if (name.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (tunIndex(name) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(pollInterval);
}

}  // namespace nexgate

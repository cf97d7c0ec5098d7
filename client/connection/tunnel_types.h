#pragma once

#include <string_view>

namespace orbiq::connection {

enum class TunnelMode { rule, global };

// The helper reports disconnected, connecting, connected and failed;
// disconnecting exists only on the client side.
enum class TunnelState { disconnected, connecting, connected, disconnecting, failed };

constexpr std::string_view tunnelModeName(TunnelMode mode) { return mode == TunnelMode::rule ? "rule" : "global"; }

constexpr std::string_view tunnelStateName(TunnelState state) {
  switch (state) {
    case TunnelState::disconnected: return "disconnected";
    case TunnelState::connecting: return "connecting";
    case TunnelState::connected: return "connected";
    case TunnelState::disconnecting: return "disconnecting";
    case TunnelState::failed: return "failed";
  }
  return "disconnected";
}

}  // namespace orbiq::connection

#pragma once

#include "client/connection/client_config.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::connection::testing {

// Base64 of 32 bytes each: valid Shadowsocks-2022 keys.
inline constexpr const char* keyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
inline constexpr const char* keyB = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=";
// Base64 of 31 bytes: the right alphabet, the wrong length.
inline constexpr const char* shortKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";

// A node the builder accepts, on the given address.
inline Node acceptedNode(std::string id, std::string server, std::optional<bool> ipv6 = std::nullopt) {
  Node node;
  node.id = std::move(id);
  node.name = "Node " + node.id;
  node.server = std::move(server);
  node.port = 8388;
  node.method = "2022-blake3-aes-256-gcm";
  node.password = keyA;
  node.ipv6 = ipv6;
  return node;
}

}  // namespace orbiq::connection::testing

#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orbiq::control_plane {

// The members of the client configuration that /__dev/client_config overrides.
struct ClientConfigSettings {
  long long refreshSeconds = 600;
  std::string dnsRemote = "tls://1.1.1.1";
  std::string dnsDirect = "223.5.5.5";
  std::optional<std::string> primaryHost;  // none: the client keeps its built-in hosts
  std::vector<std::string> backupHosts;
};

// Applies any of {"refresh_sec", "dns": {"remote"?, "direct"?}, "hosts":
// {"primary"? (text or null), "backups"?}}, all or none; an unknown member or
// a wrong type throws std::invalid_argument. refresh_sec is not clamped: the
// client's clamping is worth trying.
void applyClientConfigUpdate(ClientConfigSettings& settings, const nlohmann::json& update);

// {"refresh_sec", "dns", "hosts"}, as the configuration carries them.
nlohmann::json toJson(const ClientConfigSettings& settings);

}  // namespace orbiq::control_plane

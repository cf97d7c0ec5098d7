#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orbiq::connection {

// One engine DNS server from a "dns" text of the client configuration: a bare
// address (udp), or scheme "://" address [":" port] with the schemes udp, tcp,
// tls and https (https also takes a path). Members: "type", "tag", "server",
// "server_port" when a port is stated, "path" for https.
// Throws ConfigBuildException "dns_invalid" for anything else.
nlohmann::ordered_json dnsServerEntry(std::string_view text, const std::string& tag);

}  // namespace orbiq::connection

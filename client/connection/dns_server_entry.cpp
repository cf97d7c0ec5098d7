#include "client/connection/dns_server_entry.h"

#include "client/connection/engine_config_builder.h"
#include "common/endpoint.h"
#include "common/text.h"
#include "common/uri_parts.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace orbiq::connection {
namespace {

constexpr const char* invalidCode = "dns_invalid";
constexpr const char* invalidMessage = "DNS 配置无效";
constexpr const char* notAnAddressMessage = "DNS 服务器必须为 IP 地址";
constexpr const char* defaultHttpsPath = "/dns-query";

[[noreturn]] void rejectText() { throw ConfigBuildException(invalidCode, invalidMessage); }

// The URI grammar allows any run of digits as a port; the engine needs a real one.
int portNumber(const std::string& digits) {
  int port = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, port, 10);
  if (error != std::errc() || stop != end || port < 1 || port > 65535) rejectText();
  return port;
}

}  // namespace

nlohmann::ordered_json dnsServerEntry(std::string_view text, const std::string& tag) {
  const std::string_view trimmed = trimSpace(text);
  std::string type = "udp";
  std::string server(trimmed);
  std::optional<int> port;
  std::optional<std::string> path;

  if (trimmed.find("://") != std::string_view::npos) {
    const auto uri = parseUri(trimmed);
    if (!uri) rejectText();
    type = toLowerAscii(uri->scheme);
    if (type == "https") {
      path = uri->path.empty() ? std::string(defaultHttpsPath) : uri->path;
    } else if (type != "tls" && type != "udp" && type != "tcp") {
      rejectText();
    }
    server = uri->host;
    if (uri->port) port = portNumber(*uri->port);
  }

  if (server.size() >= 2 && server.front() == '[' && server.back() == ']') {
    server = server.substr(1, server.size() - 2);
  }
  if (!IpAddress::parse(server)) throw ConfigBuildException(invalidCode, notAnAddressMessage);

  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["type"] = type;
  entry["tag"] = tag;
  entry["server"] = server;
  if (port) entry["server_port"] = *port;
  if (path) entry["path"] = *path;
  return entry;
}

}  // namespace orbiq::connection

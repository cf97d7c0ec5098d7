#pragma once

#include "common/json_tree.h"
#include "helper/protocol/coded_error.h"
#include "helper/protocol/wire_records.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nexgate {

// An engine configuration that passed the whitelist.
struct ValidatedConfig {
  // The parsed document; numbers keep their literal text. Of a repeated name
  // the last occurrence counts, the earlier ones are left out by marshal.
  orbiq::json::Value root;
  std::string interfaceName;  // the inbound's "interface_name", empty when absent
  std::size_t textSize = 0;   // of the document as it came, a fair guess of its compact size

  // Points every declared rule set at its local file; a tag without a file is
  // "config_rejected" / "rule set <tag> not supplied".
  std::optional<CodedError> rewriteRuleSetPaths(const std::map<std::string, std::string, std::less<>>& pathsByTag);
  // Compact JSON for the engine: members in byte order, numbers as read, "<", ">"
  // and "&" escaped.
  std::string marshal() const;
};

struct ValidationResult {
  std::optional<ValidatedConfig> config;  // set on success
  std::optional<CodedError> rejection;    // "config_rejected" with the first failing check's detail
};

// What a configuration may build when parsed: the largest the whitelist admits
// (600 outbounds, 512 nodes, 16 brand hosts) holds under ten thousand values,
// nested less than ten deep. Past either limit the document is rejected as "json".
inline constexpr std::size_t maximumConfigValues = 65'536;
inline constexpr std::size_t maximumConfigDepth = 64;

// Checks the document against the closed whitelist, using the request's mode,
// node endpoints and brand hosts.
ValidationResult validateConfig(std::string_view configText, const StartArgs& args);

struct NormalizedEndpoint {
  std::string endpoint;  // address:port, IPv6 in brackets, IPv4-mapped reduced to IPv4
  std::string address;   // the address text alone
};

// "host:port" or "[v6]:port" with an IP literal host (IPv6 zones allowed) and a
// port of 1..65535; nullopt otherwise.
std::optional<NormalizedEndpoint> normalizeEndpoint(std::string_view text);

}  // namespace nexgate

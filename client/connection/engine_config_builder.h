#pragma once

#include "client/connection/client_config.h"
#include "client/connection/tunnel_types.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbiq::connection {

struct BuildOptions {
  TunnelMode mode = TunnelMode::rule;
  std::optional<std::string> selectedNodeId;  // none: automatic selection
  bool blockLan = false;
  bool hostBypass = false;
};

struct BuildResult {
  nlohmann::ordered_json document;  // members in the engine's documented order
  bool ruleSetsUsed = false;
};

// The builder's only error: a machine code and a Chinese message.
class ConfigBuildException : public std::exception {
 public:
  ConfigBuildException(std::string code, std::string message);
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // "ConfigBuildException(" code ": " message ")"
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string code_;
  std::string message_;
  std::string text_;
};

// The public NTP server the engine keeps its clock with (an IPv4 literal).
extern const char* const builtInNtpServer;

// Turns nodes, settings and rule-set paths into the engine configuration
// document. A pure function: no state, no I/O.
class EngineConfigBuilder {
 public:
  static BuildResult build(const std::vector<std::string>& brandHosts, const ClientConfig& config,
                           const BuildOptions& options, const std::string& probeUrl,
                           const std::map<std::string, std::string>& ruleSetPaths);
  // Two-space indentation, members in document order: the text "start" sends.
  static std::string serialize(const nlohmann::ordered_json& document);
  static bool acceptNode(const Node& node);
};

}  // namespace orbiq::connection

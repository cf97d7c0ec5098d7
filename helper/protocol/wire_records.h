#pragma once

#include "common/json_tree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nexgate {

// Limits of the wire.
inline constexpr std::size_t connectionReadBufferBytes = 262'144;
inline constexpr std::size_t maximumRequestLineBytes = 25'165'824;  // line feed included
// What one request may build when it is parsed. The largest legal request, a
// start with its node endpoints (at most 512), brand hosts and two rule sets,
// holds well under a thousand values four levels deep; only its strings can be
// large, and those are paid for as line bytes. Past either limit the request
// is malformed.
inline constexpr std::size_t maximumRequestValues = 4096;
inline constexpr std::size_t maximumRequestDepth = 16;

struct Request {
  std::string cmd;
  orbiq::json::Value args;  // kept undecoded; only some commands decode it
};

struct Response {
  bool ok = false;
  std::optional<nlohmann::json> result;
  std::string error;
  std::string detail;
};

struct RuleSetData {
  std::string tag;
  std::string sha256;
  std::string data;  // standard Base64 with padding
};

struct StartArgs {
  std::string config;  // the engine configuration document as text
  std::vector<RuleSetData> ruleSets;
  std::string mode;
  bool killSwitch = false;
  bool blockLan = false;
  std::vector<std::string> nodes;
  std::vector<std::string> brandHosts;
};

struct LatencyArgs {
  std::string host;
  std::int64_t port = 0;
  std::int64_t timeoutMs = 0;
};

struct ResolveArgs {
  std::string host;
};

struct VerifyInstallerArgs {
  std::string path;
  std::string sha256;
};

}  // namespace nexgate

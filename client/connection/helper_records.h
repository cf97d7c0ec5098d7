#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/connection/rule_set_entry.h"
#include "client/connection/tunnel_types.h"

namespace orbiq::connection {

// The error of the helper client and of the tunnel controller: a machine code
// and an optional detail. what() is the text form
// "TunnelException(code: detail)".
class TunnelException : public std::exception {
 public:
  explicit TunnelException(std::string code, std::optional<std::string> detail = std::nullopt);
  const std::string& code() const { return code_; }
  const std::optional<std::string>& detail() const { return detail_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string code_;
  std::optional<std::string> detail_;
  std::string text_;
};

// An answer that is not a JSON object of the helper protocol (or not UTF-8).
// Not a TunnelException: such an answer means something other than the helper
// is listening, and callers let it propagate.
class MalformedHelperAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HelperStatus {
  TunnelState state = TunnelState::disconnected;
  std::optional<std::string> error;
  std::optional<std::string> detail;
  std::optional<std::chrono::system_clock::time_point> since;

  bool operator==(const HelperStatus&) const = default;
};

struct TrafficStats {
  std::int64_t tx = 0;
  std::int64_t rx = 0;
  std::chrono::milliseconds uptime{0};
  std::int64_t upRate = 0;    // bytes per second, filled in by the tunnel controller
  std::int64_t downRate = 0;

  bool operator==(const TrafficStats&) const = default;
};

// What "start" sends to the helper.
struct StartRequest {
  std::string config;                  // the engine configuration document as text
  std::vector<RuleSetEntry> ruleSets;  // passed in this order, file contents as Base64
  TunnelMode mode = TunnelMode::rule;
  bool killSwitch = false;
  bool blockLan = false;
  std::vector<std::string> nodes;       // node endpoints
  std::vector<std::string> brandHosts;
};

}  // namespace orbiq::connection

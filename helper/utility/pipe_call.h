#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nexgate {

// The answer of the running service to one request, or why none came.
struct PipeCallResult {
  bool ok = false;
  nlohmann::json result;  // null when the response had none
  std::string errorCode;
  std::string detail;
  std::string transportError;  // set when connecting, writing, reading or decoding failed
};

struct PipeCallLimits {
  std::chrono::milliseconds connectWait{3000};  // how long a busy endpoint is waited for
  std::chrono::milliseconds exchange{5000};     // writing the request and reading the answer
};

// One request over a fresh connection to the helper's own endpoint. The arguments
// are JSON text; absent arguments are sent as null.
PipeCallResult pipeCall(std::string_view command, const std::optional<std::string>& rawArgs = std::nullopt,
                        PipeCallLimits limits = {});

}  // namespace nexgate

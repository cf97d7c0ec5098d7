#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orbiq::account::testing {

// The "Idempotency-Key" of every request to the path in a control plane's
// "/__dev/log" answer, in arrival order.
inline std::vector<std::string> idempotencyKeys(const nlohmann::json& log, const std::string& method,
                                                const std::string& path) {
  std::vector<std::string> keys;
  for (const nlohmann::json& request : log.value("requests", nlohmann::json::array())) {
    if (request.value("method", "") != method || request.value("path", "") != path) continue;
    for (const nlohmann::json& header : request.value("headers", nlohmann::json::array())) {
      if (header.at(0).get<std::string>() == "Idempotency-Key") keys.push_back(header.at(1).get<std::string>());
    }
  }
  return keys;
}

}  // namespace orbiq::account::testing

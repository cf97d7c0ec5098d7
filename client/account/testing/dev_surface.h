#pragma once

#include "client/account/transport/https_client.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orbiq::account::testing {

// A 127.x.y.2 address of a loopback network of its own, so parallel tests never meet.
std::string privateLoopbackAddress();

// One call of the development control plane's test surface ("/__dev/..."):
// its "data", after checking that it answered 200.
nlohmann::json devSurfaceCall(HttpsClient& http, std::string_view host, const std::string& method,
                              const std::string& path, const nlohmann::json& body = nlohmann::json::object());

}  // namespace orbiq::account::testing

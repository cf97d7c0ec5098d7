#pragma once

#include "tools/control_plane/request_head.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orbiq::control_plane {

// One request as the client sent it, the form echoed back and kept in the log.
struct ReceivedRequest {
  std::string host;  // hostKey() of the Host header, empty without one
  std::string method;
  std::string path;   // the target before "?", as sent (not decoded)
  std::string query;  // after "?", as sent; empty without one
  HeaderList headers;
  std::string body;
};

ReceivedRequest makeReceivedRequest(std::string method, std::string_view target, std::string_view head,
                                    std::string body);

// The token of "Authorization: Bearer <token>"; empty for anything else.
std::string bearerToken(const ReceivedRequest& request);

// {"host", "method", "path", "query", "headers": [[name, value], ...], "body"}.
nlohmann::json toJson(const ReceivedRequest& request);

}  // namespace orbiq::control_plane

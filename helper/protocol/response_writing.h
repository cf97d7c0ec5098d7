#pragma once

#include "helper/protocol/coded_error.h"
#include "helper/protocol/wire_records.h"

#include <string>

namespace nexgate {

// The response members in their fixed order ("ok", "result", "error", "detail"),
// results with sorted members, ending in a line feed.
std::string responseLine(const Response& response);

Response successResponse(nlohmann::json result);
Response failureResponse(const CodedError& error);

}  // namespace nexgate

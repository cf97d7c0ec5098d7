/*
 * Builds responses and writes them out as single JSON lines, leaving out members that have nothing
 * to say.
 */
#include "helper/protocol/response_writing.h"

#include "common/json_writer.h"

namespace nexgate {

std::string responseLine(const Response& response) {
  std::string line = response.ok ? "{\"ok\":true" : "{\"ok\":false";
  // Tests presence, not content: a result holding JSON null is still written, while an empty error
  // or detail is dropped.
  if (response.result) {
    line += ",\"result\":";
    line += orbiq::writeCompactJson(*response.result);
  }
  if (!response.error.empty()) {
    line += ",\"error\":";
    line += orbiq::writeCompactJson(response.error);
  }
  if (!response.detail.empty()) {
    line += ",\"detail\":";
    line += orbiq::writeCompactJson(response.detail);
  }
  line += "}\n";
  return line;
}

Response successResponse(nlohmann::json result) {
  Response response;
  response.ok = true;
  response.result = std::move(result);
  return response;
}

// The success flag keeps its default of false, and no result is set.
Response failureResponse(const CodedError& error) {
  Response response;
  response.error = error.code;
  response.detail = error.detail;
  return response;
}

}  // namespace nexgate

#pragma once

#include "tools/control_plane/answer.h"
#include "tools/control_plane/received_request.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace orbiq::control_plane {

// A scripted answer for the requests it matches, replacing the real endpoint.
struct Scenario {
  std::string host = "*";             // a host key, or "*" for any
  std::string path = "*";             // exact, as sent, or "*" for any
  std::optional<std::string> method;  // upper case; none matches any
  int status = 200;
  std::string contentType;
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  Drop drop = Drop::none;
  bool chunked = false;
  std::chrono::milliseconds chunkDelay{0};
  bool gzip = false;
  std::optional<int> times;  // answers left; none for every time
  bool actFirst = false;     // the real endpoint handles the request first; its answer is replaced
};

// The scenario a POST /__dev/scenarios body describes:
//   {"host", "path", "method", "status", "body" (any JSON) or "raw_body" (text)
//    or "filler_bytes" (that many "x"),
//    "headers": {name: value}, "delay_ms", "drop": "before_answer" | "after_headers", "times",
//    "chunked": true (sent in chunks, no length), "chunk_delay_ms" (a pause before each
//    further chunk), "encoding": "gzip" (sent compressed), "act_first": true (the real
//    endpoint acts on the request, then this answer goes out in place of its own)}
// Every member is optional. Throws std::invalid_argument naming the first problem;
// unknown members are refused so a misspelt one is not silently ignored.
Scenario parseScenario(const nlohmann::json& description);

bool matches(const Scenario& scenario, const ReceivedRequest& request);

Answer scriptedAnswer(const Scenario& scenario, std::string requestId);

}  // namespace orbiq::control_plane

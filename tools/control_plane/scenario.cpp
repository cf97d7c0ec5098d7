#include "tools/control_plane/scenario.h"

#include "tools/control_plane/json_members.h"

#include <cctype>
#include <stdexcept>
#include <string_view>

namespace orbiq::control_plane {

namespace {

constexpr std::string_view knownMembers[] = {"host",         "path",    "method",   "status",        "body",
                                             "raw_body",     "headers", "delay_ms", "drop",          "times",
                                             "filler_bytes", "chunked", "encoding", "chunk_delay_ms",
                                             "act_first"};
// Large bodies for transfer tests are made here rather than sent in the scenario.
constexpr long long largestFiller = 1LL << 30;
constexpr long long longestDelayMilliseconds = 10 * 60 * 1000;

std::string lowerCase(std::string text) {
  for (char& character : text) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return text;
}

std::string upperCase(std::string text) {
  for (char& character : text) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  return text;
}

// A line break inside a header would let a scenario forge further headers or end the head early.
bool fitsInHeader(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

Scenario parseScenario(const nlohmann::json& description) {
  refuseUnknownMembers(description, "a scenario", knownMembers);
  Scenario scenario;
  if (description.contains("host")) scenario.host = lowerCase(textMember(description, "host"));
  if (description.contains("path")) scenario.path = textMember(description, "path");
  if (description.contains("method")) scenario.method = upperCase(textMember(description, "method"));
  if (description.contains("status"))
    scenario.status = static_cast<int>(integerMember(description, "status", 100, 599));
  if (static_cast<int>(description.contains("body")) + static_cast<int>(description.contains("raw_body")) +
          static_cast<int>(description.contains("filler_bytes")) > 1) {
    refuse("body, raw_body and filler_bytes exclude each other");
  }
  if (description.contains("body")) {
    scenario.body = jsonText(description.at("body"));
    scenario.contentType = "application/json; charset=utf-8";
  } else if (description.contains("raw_body")) {
    scenario.body = textMember(description, "raw_body");
    scenario.contentType = "text/plain; charset=utf-8";
  } else if (description.contains("filler_bytes")) {
    scenario.body.assign(static_cast<std::size_t>(integerMember(description, "filler_bytes", 0, largestFiller)), 'x');
    scenario.contentType = "application/octet-stream";
  }
  if (description.contains("headers")) {
    const nlohmann::json& headers = description.at("headers");
    if (!headers.is_object()) refuse("headers must be an object of strings");
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) refuse("header " + name + " must be a string");
      const std::string text = value.get<std::string>();
      if (name.empty() || !fitsInHeader(name) || !fitsInHeader(text)) refuse("header " + name + " cannot be sent");
      if (equalsIgnoringCase(name, "Content-Type")) {
        scenario.contentType = text;
      } else {
        scenario.headers.emplace_back(name, text);
      }
    }
  }
  if (description.contains("delay_ms")) {
    scenario.delay = std::chrono::milliseconds(integerMember(description, "delay_ms", 0, longestDelayMilliseconds));
  }
  if (description.contains("drop")) {
    const std::string drop = textMember(description, "drop");
    if (drop == "before_answer") {
      scenario.drop = Drop::beforeAnswer;
    } else if (drop == "after_headers") {
      scenario.drop = Drop::afterHeaders;
    } else {
      refuse("drop must be before_answer or after_headers");
    }
  }
  if (description.contains("chunked")) scenario.chunked = booleanMember(description, "chunked");
  if (description.contains("chunk_delay_ms")) {
    scenario.chunkDelay =
        std::chrono::milliseconds(integerMember(description, "chunk_delay_ms", 0, longestDelayMilliseconds));
    scenario.chunked = true;
  }
  if (description.contains("encoding")) {
    if (textMember(description, "encoding") != "gzip") refuse("encoding must be gzip");
    scenario.gzip = true;
  }
  if (description.contains("act_first")) scenario.actFirst = booleanMember(description, "act_first");
  if (description.contains("times")) {
    scenario.times = static_cast<int>(integerMember(description, "times", 1, 1'000'000));
  }
  return scenario;
}

bool matches(const Scenario& scenario, const ReceivedRequest& request) {
  return (scenario.host == "*" || scenario.host == request.host) &&
         (scenario.path == "*" || scenario.path == request.path) &&
         (!scenario.method || *scenario.method == request.method);
}

Answer scriptedAnswer(const Scenario& scenario, std::string requestId) {
  Answer answer;
  answer.status = scenario.status;
  answer.requestId = std::move(requestId);
  answer.contentType = scenario.contentType;
  answer.headers = scenario.headers;
  answer.body = scenario.body;
  answer.delay = scenario.delay;
  answer.drop = scenario.drop;
  answer.chunked = scenario.chunked;
  answer.chunkDelay = scenario.chunkDelay;
  answer.gzip = scenario.gzip;
  return answer;
}

}  // namespace orbiq::control_plane

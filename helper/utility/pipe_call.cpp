/*
 * Sends one command to the service as a single line of JSON and turns the line that comes back
 * into a result. The arguments are parsed before connecting, so malformed ones never open a
 * connection. A failure at any stage, from encoding to decoding, returns early through
 * transportFailure, which fills only transportError and leaves ok false. A decoded answer leaves
 * transportError empty, even when ok is false.
 */
#include "helper/utility/pipe_call.h"

#include "common/text.h"
#include "helper/platform/pipe_client.h"
#include "helper/platform/pipe_transport.h"

namespace nexgate {
namespace {

using nlohmann::json;

// The indent of -1 puts everything on one line, and the replace handler substitutes invalid UTF-8
// where dump would otherwise throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Decodes a response line: an object whose known members (any letter case) have
// their wire types; null counts as absent. The error text, empty on success.
std::string decodeResponse(const std::string& line, PipeCallResult& response) {
  const json document = json::parse(line, nullptr, false);
  if (document.is_discarded()) return "decode response: not JSON";
  if (!document.is_object()) return "decode response: not an object";
  // Names are visited in byte order and a later match overwrites an earlier one: with both "OK"
  // and "ok" present, "ok" is read last and wins.
  for (const auto& [name, value] : document.items()) {
    if (value.is_null()) continue;
    if (orbiq::equalsIgnoreCaseAscii(name, "ok")) {
      if (!value.is_boolean()) return "decode response: \"ok\" is not a boolean";
      response.ok = value.get<bool>();
    } else if (orbiq::equalsIgnoreCaseAscii(name, "result")) {
      response.result = value;
    } else if (orbiq::equalsIgnoreCaseAscii(name, "error")) {
      if (!value.is_string()) return "decode response: \"error\" is not a string";
      response.errorCode = value.get<std::string>();
    } else if (orbiq::equalsIgnoreCaseAscii(name, "detail")) {
      if (!value.is_string()) return "decode response: \"detail\" is not a string";
      response.detail = value.get<std::string>();
    }
  }
  return {};
}

PipeCallResult transportFailure(std::string error) {
  PipeCallResult failed;
  failed.transportError = std::move(error);
  return failed;
}

}  // namespace

PipeCallResult pipeCall(std::string_view command, const std::optional<std::string>& rawArgs, PipeCallLimits limits) {
  // Re-encoding the arguments keeps the request on one line whatever their layout.
  std::string args = "null";
  if (rawArgs) {
    const json parsed = json::parse(*rawArgs, nullptr, false);
    if (parsed.is_discarded()) return transportFailure("encode request: arguments are not JSON");
    args = compact(parsed);
  }
  const std::string request = "{\"cmd\":" + compact(json(command)) + ",\"args\":" + args + "}\n";

  PipeConnectResult connected = connectPipe(pipeName, limits.connectWait);
  if (!connected.connection) return transportFailure(std::move(connected.error));
  // Writing and reading share this one deadline, so a slow write leaves less time for the answer;
  // the wait for a connection is not counted.
  const auto deadline = std::chrono::steady_clock::now() + limits.exchange;

  if (std::string error = connected.connection->writeAll(request, deadline); !error.empty()) {
    return transportFailure(std::move(error));
  }
  std::string line;
  if (std::string error = connected.connection->readLine(line, deadline); !error.empty()) {
    return transportFailure(std::move(error));
  }
  PipeCallResult response;
  // Decoding may have filled some members before it failed; the half-filled response is dropped
  // here.
  if (std::string error = decodeResponse(line, response); !error.empty()) return transportFailure(std::move(error));
  return response;
}

}  // namespace nexgate

#include "helper/protocol/command_dispatcher.h"

#include "helper/protocol/record_decoding.h"
#include "helper/protocol/response_writing.h"
#include "helper/session/last_error_file.h"
#include "helper/session/session.h"

#include <array>
#include <utility>

namespace nexgate {
namespace {

const CodedError malformedRequest(error_code::invalidArgument, "malformed request");
const CodedError malformedArguments(error_code::invalidArgument, "malformed arguments");

Response failureResponse(const Failure& failure) { return nexgate::failureResponse(failure.toWire()); }

struct Command {
  std::string_view name;
  Response (CommandDispatcher::*run)(orbiq::json::Value&&) const;
};

}  // namespace

CommandDispatcher::CommandDispatcher(Session& session, UtilityCommands utilities)
    : session_(session), utilities_(std::move(utilities)) {}

Response CommandDispatcher::handleLine(std::string_view line) const {
  auto request = decodeRequest(line);
  if (!request) return nexgate::failureResponse(malformedRequest);
  return handle(request->cmd, std::move(request->args));
}

Response CommandDispatcher::handle(std::string_view command, orbiq::json::Value&& args) const {
  static const std::array<Command, 8> commands{{
      {"start", &CommandDispatcher::start},
      {"stop", &CommandDispatcher::stop},
      {"status", &CommandDispatcher::status},
      {"stats", &CommandDispatcher::stats},
      {"latency", &CommandDispatcher::latency},
      {"resolve", &CommandDispatcher::resolve},
      {"restore-network", &CommandDispatcher::restoreNetwork},
      {"verify-installer", &CommandDispatcher::verifyInstaller},
  }};
  for (const Command& entry : commands) {
    if (entry.name == command) return (this->*entry.run)(std::move(args));
  }
  Response unknown;
  unknown.error = error_code::unknownCommand;
  unknown.detail = command;
  return unknown;
}

Response CommandDispatcher::start(orbiq::json::Value&& args) const {
  const auto startArgs = decodeStartArgs(std::move(args));
  if (!startArgs) return nexgate::failureResponse(malformedArguments);
  if (auto failure = session_.start(*startArgs)) {
    writeLastError(session_.environment().lastErrorFile, failure->message());
    return failureResponse(*failure);
  }
  return successResponse(session_.statusMap());
}

Response CommandDispatcher::stop(orbiq::json::Value&&) const {
  session_.stop();
  return successResponse(session_.statusMap());
}

Response CommandDispatcher::status(orbiq::json::Value&&) const { return successResponse(session_.statusMap()); }

Response CommandDispatcher::stats(orbiq::json::Value&&) const { return successResponse(session_.statsMap()); }

Response CommandDispatcher::latency(orbiq::json::Value&& args) const {
  const auto latencyArgs = decodeLatencyArgs(std::move(args));
  if (!latencyArgs) return nexgate::failureResponse(malformedArguments);
  return successResponse({{"ms", utilities_.measureLatency(*latencyArgs)}});
}

Response CommandDispatcher::resolve(orbiq::json::Value&& args) const {
  const auto resolveArgs = decodeResolveArgs(std::move(args));
  if (!resolveArgs) return nexgate::failureResponse(malformedArguments);
  auto resolution = session_.resolveBrand(resolveArgs->host);
  if (resolution.failure) return failureResponse(*resolution.failure);
  return successResponse({{"addresses", std::move(resolution.addresses)}});
}

Response CommandDispatcher::restoreNetwork(orbiq::json::Value&&) const {
  return successResponse({{"log", session_.restore()}});
}

Response CommandDispatcher::verifyInstaller(orbiq::json::Value&& args) const {
  const auto verifyArgs = decodeVerifyInstallerArgs(std::move(args));
  if (!verifyArgs) return nexgate::failureResponse(malformedArguments);
  if (auto failure = utilities_.verifyInstaller(*verifyArgs)) return failureResponse(*failure);
  Response response;
  response.ok = true;
  return response;
}

}  // namespace nexgate

#include "helper/protocol/command_dispatcher.h"

#include "helper/protocol/echoed_text.h"
#include "helper/protocol/record_decoding.h"
#include "helper/protocol/response_writing.h"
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
  Response (CommandDispatcher::*run)(CommandDispatcher::Call&&) const;
};

}  // namespace

CommandDispatcher::CommandDispatcher(Session& session, UtilityCommands utilities)
    : session_(session), utilities_(std::move(utilities)) {}

Response CommandDispatcher::handleLine(std::string_view line, const std::optional<PeerCredentials>& caller,
                                       const std::function<void()>& decoded) const {
  auto request = decodeRequest(line);
  if (decoded) decoded();
  if (!request) return nexgate::failureResponse(malformedRequest);
  return handle(request->cmd, std::move(request->args), caller);
}

Response CommandDispatcher::handle(std::string_view command, orbiq::json::Value&& args,
                                   const std::optional<PeerCredentials>& caller) const {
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
    if (entry.name == command) return (this->*entry.run)(Call{std::move(args), caller});
  }
  Response unknown;
  unknown.error = error_code::unknownCommand;
  unknown.detail = echoedText(command);
  return unknown;
}

Response CommandDispatcher::start(Call&& call) const {
  const auto startArgs = decodeStartArgs(std::move(call.args));
  if (!startArgs) return nexgate::failureResponse(malformedArguments);
  if (auto failure = session_.start(*startArgs)) return failureResponse(*failure);
  return successResponse(session_.statusMap());
}

Response CommandDispatcher::stop(Call&&) const {
  session_.stop();
  return successResponse(session_.statusMap());
}

Response CommandDispatcher::status(Call&&) const { return successResponse(session_.statusMap()); }

Response CommandDispatcher::stats(Call&&) const { return successResponse(session_.statsMap()); }

Response CommandDispatcher::latency(Call&& call) const {
  const auto latencyArgs = decodeLatencyArgs(std::move(call.args));
  if (!latencyArgs) return nexgate::failureResponse(malformedArguments);
  return successResponse({{"ms", utilities_.measureLatency(*latencyArgs, call.caller)}});
}

Response CommandDispatcher::resolve(Call&& call) const {
  const auto resolveArgs = decodeResolveArgs(std::move(call.args));
  if (!resolveArgs) return nexgate::failureResponse(malformedArguments);
  auto resolution = session_.resolveBrand(resolveArgs->host);
  if (resolution.failure) return failureResponse(*resolution.failure);
  return successResponse({{"addresses", std::move(resolution.addresses)}});
}

Response CommandDispatcher::restoreNetwork(Call&&) const {
  return successResponse({{"log", session_.restore()}});
}

Response CommandDispatcher::verifyInstaller(Call&& call) const {
  const auto verifyArgs = decodeVerifyInstallerArgs(std::move(call.args));
  if (!verifyArgs) return nexgate::failureResponse(malformedArguments);
  if (auto failure = utilities_.verifyInstaller(*verifyArgs, call.caller)) return failureResponse(*failure);
  Response response;
  response.ok = true;
  return response;
}

}  // namespace nexgate

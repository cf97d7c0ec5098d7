#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/protocol/outcome.h"
#include "helper/protocol/wire_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace nexgate {

class Session;

// The stand-alone commands, which take no session lock.
struct UtilityCommands {
  // Whole milliseconds of one TCP connect, -1 on any failure; the caller's
  // name lookups count against the caller (nullopt: one owner for all unnamed).
  std::function<std::int64_t(const LatencyArgs&, const std::optional<PeerCredentials>& caller)> measureLatency;
  // Reads the file as the caller would (nullopt: as the helper itself).
  std::function<MaybeFailure(const VerifyInstallerArgs&, const std::optional<PeerCredentials>& caller)>
      verifyInstaller;

  static UtilityCommands system();
};

// Turns one request into one response. Safe to call from many connections at once.
class CommandDispatcher {
 public:
  CommandDispatcher(Session& session, UtilityCommands utilities);

  // One non-blank request line, from the given caller (nullopt: the helper
  // itself). `decoded` runs once the line has been parsed and before the command
  // runs: nothing refers to the line any more, so its memory can go.
  Response handleLine(std::string_view line, const std::optional<PeerCredentials>& caller = std::nullopt,
                      const std::function<void()>& decoded = {}) const;
  Response handle(std::string_view command, orbiq::json::Value&& args,
                  const std::optional<PeerCredentials>& caller = std::nullopt) const;

  // One command's arguments and who asked.
  struct Call {
    orbiq::json::Value args;
    const std::optional<PeerCredentials>& caller;
  };

 private:
  Response start(Call&& call) const;
  Response stop(Call&& call) const;
  Response status(Call&& call) const;
  Response stats(Call&& call) const;
  Response latency(Call&& call) const;
  Response resolve(Call&& call) const;
  Response restoreNetwork(Call&& call) const;
  Response verifyInstaller(Call&& call) const;

  Session& session_;
  UtilityCommands utilities_;
};

}  // namespace nexgate

#pragma once

#include "helper/protocol/outcome.h"
#include "helper/protocol/wire_records.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace nexgate {

class Session;

// The stand-alone commands, which take no session lock.
struct UtilityCommands {
  // Whole milliseconds of one TCP connect, -1 on any failure.
  std::function<std::int64_t(const LatencyArgs&)> measureLatency;
  std::function<MaybeFailure(const VerifyInstallerArgs&)> verifyInstaller;

  static UtilityCommands system();
};

// Turns one request into one response. Safe to call from many connections at once.
class CommandDispatcher {
 public:
  CommandDispatcher(Session& session, UtilityCommands utilities);

  // One non-blank request line.
  Response handleLine(std::string_view line) const;
  Response handle(std::string_view command, orbiq::json::Value&& args) const;

 private:
  Response start(orbiq::json::Value&& args) const;
  Response stop(orbiq::json::Value&& args) const;
  Response status(orbiq::json::Value&& args) const;
  Response stats(orbiq::json::Value&& args) const;
  Response latency(orbiq::json::Value&& args) const;
  Response resolve(orbiq::json::Value&& args) const;
  Response restoreNetwork(orbiq::json::Value&& args) const;
  Response verifyInstaller(orbiq::json::Value&& args) const;

  Session& session_;
  UtilityCommands utilities_;
};

}  // namespace nexgate

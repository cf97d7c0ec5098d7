/*
 * Binds the client utility commands to the functions that do the work, passing the caller's
 * credentials along with the arguments.
 */
#include "helper/protocol/command_dispatcher.h"
#include "helper/utility/installer_verification.h"
#include "helper/utility/latency.h"

namespace nexgate {

UtilityCommands UtilityCommands::system() {
  UtilityCommands commands;
  // The nexgate:: prefix selects the free function; only its milliseconds reach the client.
  commands.measureLatency = [](const LatencyArgs& args, const std::optional<PeerCredentials>& caller) {
    return nexgate::measureLatency(args.host, args.port, args.timeoutMs, caller).milliseconds;
  };
  commands.verifyInstaller = [](const VerifyInstallerArgs& args, const std::optional<PeerCredentials>& caller) {
    return nexgate::verifyInstaller(args.path, args.sha256, caller);
  };
  return commands;
}

}  // namespace nexgate

#include "helper/service/process_entry.h"

#include "helper/engine/engine_identity.h"
#include "helper/platform/run_folder.h"
#include "helper/log.h"
#include "helper/platform/packet_filter.h"
#include "helper/platform/pipe_transport.h"
#include "helper/platform/service_control.h"
#include "helper/protocol/command_dispatcher.h"
#include "helper/service/helper_service.h"
#include "helper/session/session.h"
#include "helper/utility/restore_network_cli.h"

#include <string>
#include <string_view>

namespace nexgate {

inline constexpr std::string_view serviceName = "tujjxhic3y7l2s4";

int run(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "restore-network") return restoreNetworkCLI();

  const ServiceEnvironment environment = detectServiceEnvironment();
  if (!environment.error.empty()) {
    logLine("service environment: " + environment.error);
    return 1;
  }

  // Lives for the rest of the process: connection threads keep using it.
  static Session session(SessionEnvironment::system());
  static const CommandDispatcher dispatcher(session, UtilityCommands::system());
  // Run once the endpoint is ours, before anything is served: a helper that
  // died left its filters, engines and working folders behind, and no other
  // process owns them.
  static HelperService service(session, dispatcher, std::string(pipeName), [] {
    removeLeftoverFilters();
    const std::string runFolder = engineRunFolder();
    if (auto failure = prepareRunFolder(runFolder)) {
      logLine("engine: " + failure->message());
      return;
    }
    // A refused identity started no engine; root is what it would have fallen back to.
    const EngineIdentityChoice identity = engineIdentity();
    removeEngineLeftovers(runFolder, identity.identity ? identity.identity->uid : 0);
  });

  if (environment.startedByServiceManager) return runServiceDispatcher(serviceName, service);
  logLine("console mode, pipe " + std::string(pipeName));
  runConsole(service);
}

}  // namespace nexgate

/*
 * Assembles the production environment, in which the session's hooks forward to the platform
 * functions.
 */
#include "helper/session/session_environment.h"

#include "helper/session/system_tunnel.h"
#include "helper/utility/executable_folder.h"

namespace nexgate {

SessionEnvironment SessionEnvironment::system() {
  SessionEnvironment environment;
  environment.lastErrorFile = std::filesystem::path(exeDir()) / "last-error.txt";
  environment.tunnel = std::make_shared<SystemTunnel>();
  // Inside this class the bare name would mean the member of the same name, hence the nexgate::
  // prefix here and below.
  environment.flushDnsCache = [] { nexgate::flushDnsCache(); };
  environment.interfaceCounters = [](std::string_view name) { return nexgate::interfaceCounters(name); };
  environment.resolveHost = [](std::string_view host) { return nexgate::resolveHost(host); };
  return environment;
}

}  // namespace nexgate

// orbiq-control-plane: the development control plane as a program; see usage().

#include "tools/control_plane/command_line.h"
#include "tools/control_plane/control_plane_server.h"

#include <signal.h>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  using namespace orbiq::control_plane;
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<HelpRequested>(commandLine)) {
    std::cout << usage();
    return 0;
  }
  if (const auto* problem = std::get_if<std::string>(&commandLine)) {
    std::cerr << "orbiq-control-plane: " << *problem << "\n" << usage();
    return 2;
  }

  // Blocked before any thread starts, so every thread inherits the mask and
  // the signals wait for sigwait below.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    ControlPlaneServer server(std::get<ServerOptions>(commandLine));
    for (const ListenAddress& address : server.listenAddresses()) {
      std::cout << "listening on https://" << toString(address) << std::endl;
    }
    int received = 0;
    sigwait(&endSignals, &received);
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << "orbiq-control-plane: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}

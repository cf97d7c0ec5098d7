#include "helper/log.h"
#include "helper/platform/linux/signal_controls.h"
#include "helper/platform/service_control.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace nexgate {
namespace {

std::string signalName(int signalNumber) {
  const char* abbreviation = ::sigabbrev_np(signalNumber);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signalNumber);
}

}  // namespace

void runConsole(ServiceHandler& handler) {
  // Lives as long as the process: this function never returns.
  static ConsoleStatusReporter reporter;
  static QueuedControlSource controls;
  static std::atomic<bool> handlerDone{false};
  static std::atomic<bool> stopRequested{false};

  std::thread([&handler] {
    const ServiceExit exit = handler.execute(reporter, controls);
    if (exit.code != 0 && !stopRequested) {
      // It never served (another helper holds the endpoint): idling would only hide that.
      logLine("console: handler failed with exit code " + std::to_string(exit.code) + ", exiting");
      ::_exit(exit.code);
    }
    logLine("console: handler finished with exit code " + std::to_string(exit.code) + ", idle");
    handlerDone = true;
  }).detach();

  // This thread takes every signal: the first one while the handler runs asks
  // it to stop; any later one, or one after the handler is done, ends the
  // process, once the final stop has left nothing behind.
  for (;;) {
    const int signalNumber = takeControlSignal();
    if (!stopRequested && !handlerDone) {
      stopRequested = true;
      logLine("console: " + signalName(signalNumber) + ", stopping");
      controls.push(ServiceControl::stop);
      continue;
    }
    logLine("console: " + signalName(signalNumber) + ", exiting");
    handler.finalStop();
    ::_exit(128 + signalNumber);
  }
}

}  // namespace nexgate

#include "helper/log.h"
#include "helper/platform/service_control.h"
#include "helper/platform/windows/control_queue.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace nexgate {
namespace {

struct ConsoleState {
  ServiceHandler* handler = nullptr;
  ConsoleStatusReporter reporter;
  QueuedControlSource controls;
  std::atomic<bool> handlerDone{false};
  std::atomic<bool> stopRequested{false};
};

ConsoleState consoleState;

const char* eventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return "ctrl-c";
    case CTRL_BREAK_EVENT:
      return "ctrl-break";
    case CTRL_CLOSE_EVENT:
      return "console closed";
    case CTRL_LOGOFF_EVENT:
      return "log-off";
    case CTRL_SHUTDOWN_EVENT:
      return "shutdown";
    default:
      return "console event";
  }
}

// Runs on a thread of the system's own for each console event. The first one
// while the handler runs asks it to stop; any later one, or one after it is
// done, ends the process, once the final stop has left nothing behind. Closing
// the console ends the process as soon as this returns, so that event stops
// everything here first.
BOOL WINAPI consoleEvent(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!consoleState.stopRequested.exchange(true) && !consoleState.handlerDone && !closing) {
    logLine(std::string("console: ") + eventName(event) + ", stopping");
    consoleState.controls.push(ServiceControl::stop);
    return TRUE;
  }
  logLine(std::string("console: ") + eventName(event) + ", exiting");
  consoleState.handler->finalStop();
  ::ExitProcess(128 + static_cast<UINT>(event));
}

}  // namespace

void runConsole(ServiceHandler& handler) {
  consoleState.handler = &handler;
  if (!::SetConsoleCtrlHandler(consoleEvent, TRUE)) {
    logLine("console: no console event handler, stops come only from ending the process");
  }
  std::thread([&handler] {
    const ServiceExit exit = handler.execute(consoleState.reporter, consoleState.controls);
    if (exit.code != 0 && !consoleState.stopRequested) {
      // It never served (another helper holds the endpoint): idling would only hide that.
      logLine("console: handler failed with exit code " + std::to_string(exit.code) + ", exiting");
      std::_Exit(exit.code);
    }
    logLine("console: handler finished with exit code " + std::to_string(exit.code) + ", idle");
    consoleState.handlerDone = true;
  }).detach();
  for (;;) ::Sleep(INFINITE);
}

}  // namespace nexgate

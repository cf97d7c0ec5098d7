#pragma once

#include <string>
#include <string_view>

namespace nexgate {

// Where the service manager's control requests come from. On Windows the
// service control manager or the console; on Linux signals.
enum class ServiceControl { stop, shutdown, interrogate, other, sourceClosed };

class ControlSource {
 public:
  virtual ~ControlSource() = default;
  // Blocks until the next control request.
  virtual ServiceControl next() = 0;
};

// Reports the service's own state to the service manager (nothing in console mode).
class ServiceStatusReporter {
 public:
  virtual ~ServiceStatusReporter() = default;
  virtual void startPending() = 0;
  virtual void running() = 0;
  virtual void stopPending() = 0;
};

// Console mode: no service manager to tell.
class ConsoleStatusReporter final : public ServiceStatusReporter {
 public:
  void startPending() override {}
  void running() override {}
  void stopPending() override {}
};

struct ServiceEnvironment {
  bool startedByServiceManager = false;
  std::string error;  // set when the question itself failed
};

// Was this process started by the service manager?
ServiceEnvironment detectServiceEnvironment();

}  // namespace nexgate

namespace nexgate {

// What a service handler hands back: a plain exit code, or a service-specific one.
struct ServiceExit {
  bool serviceSpecific = false;
  int code = 0;
};

class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  virtual ServiceExit execute(ServiceStatusReporter& status, ControlSource& controls) = 0;
  // Runs before the process ends on any path (also while execute is still
  // stopping): leaves nothing behind that would outlive the process. Safe to
  // repeat and to call from another thread.
  virtual void finalStop() = 0;
};

// Call first in main, before any thread exists: stop signals are then taken
// only by the control source, and a vanished peer never raises SIGPIPE.
void prepareProcessSignals();

// Runs the handler under the service manager with the given service name.
// Returns the process exit status; a dispatcher failure is logged and gives 1.
int runServiceDispatcher(std::string_view serviceName, ServiceHandler& handler);

// Runs the handler on its own thread with the console as control source: the
// first interrupt or termination signal is a stop request; afterwards the process
// stays idle until a further signal ends it, after the handler's final stop. A
// handler that fails before any stop was asked for ends the process with its
// exit code. Never returns.
[[noreturn]] void runConsole(ServiceHandler& handler);

}  // namespace nexgate

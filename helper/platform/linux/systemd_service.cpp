#include "helper/log.h"
#include "helper/platform/linux/signal_controls.h"
#include "helper/platform/linux/system_error_text.h"
#include "helper/platform/service_control.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <string>

namespace nexgate {
namespace {

// The service manager hands a notification socket only to services it starts.
bool notifySocketGiven() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

// Service states as sd_notify() messages (Type=notify in the unit).
class NotifyReporter final : public ServiceStatusReporter {
 public:
  void startPending() override { send("STATUS=start pending"); }
  void running() override { send("READY=1\nSTATUS=running"); }
  void stopPending() override { send("STOPPING=1\nSTATUS=stop pending"); }

 private:
  static void send(const char* state) {
    const int result = ::sd_notify(0, state);
    if (result < 0) logLine("service: notify: " + systemErrorText(-result));
  }
};

}  // namespace

ServiceEnvironment detectServiceEnvironment() { return ServiceEnvironment{notifySocketGiven(), {}}; }

int runServiceDispatcher(std::string_view serviceName, ServiceHandler& handler) {
  if (!notifySocketGiven()) {
    logLine("service " + std::string(serviceName) + ": not started by the service manager");
    return 1;
  }
  logLine("service " + std::string(serviceName) + ": starting");
  NotifyReporter reporter;
  SignalControlSource controls;
  const ServiceExit exit = handler.execute(reporter, controls);
  logLine("service " + std::string(serviceName) + ": exit code " + std::to_string(exit.code) +
          (exit.serviceSpecific ? " (service specific)" : ""));
  return exit.code;
}

}  // namespace nexgate

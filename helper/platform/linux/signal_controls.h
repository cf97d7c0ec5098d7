#pragma once

#include "helper/platform/service_control.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace nexgate {

// SIGINT, SIGTERM and SIGHUP reach the helper only as control requests:
// prepareProcessSignals() blocks them everywhere and one thread takes them.

// Waits until one of them is pending for the calling thread (directed at it or
// at the process) and consumes it. The caller must have them blocked.
int takeControlSignal();

// Under the service manager: SIGTERM and SIGINT ask for a stop, SIGHUP and
// anything else are passed on as other.
ServiceControl serviceControlFor(int signalNumber);

// Service mode: each next() takes the next control signal on the calling thread.
class SignalControlSource final : public ControlSource {
 public:
  ServiceControl next() override { return serviceControlFor(takeControlSignal()); }
};

// Control requests handed over from the thread that takes the signals.
class QueuedControlSource final : public ControlSource {
 public:
  void push(ServiceControl control);
  ServiceControl next() override;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ServiceControl> pending_;
};

}  // namespace nexgate

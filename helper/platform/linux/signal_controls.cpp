#include "helper/platform/linux/signal_controls.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace nexgate {
namespace {

sigset_t controlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

void prepareProcessSignals() {
  const sigset_t signals = controlSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writes to a vanished peer fail with EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
}

int takeControlSignal() {
  const sigset_t signals = controlSignals();
  for (;;) {
    const int taken = ::sigwaitinfo(&signals, nullptr);
    if (taken > 0) return taken;
    if (errno != EINTR) return SIGTERM;  // cannot wait any more: treat it as the end
  }
}

ServiceControl serviceControlFor(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM:
    case SIGINT:
      return ServiceControl::stop;
    default:
      return ServiceControl::other;
  }
}

void QueuedControlSource::push(ServiceControl control) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(control);
  }
  arrived_.notify_all();
}

ServiceControl QueuedControlSource::next() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !pending_.empty(); });
  const ServiceControl control = pending_.front();
  pending_.pop_front();
  return control;
}

}  // namespace nexgate

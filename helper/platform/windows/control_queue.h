#pragma once

#include "helper/platform/service_control.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace nexgate {

// Control requests handed over from the thread the system calls us on (the
// service control manager's, or the console's) to the service handler.
class QueuedControlSource final : public ControlSource {
 public:
  void push(ServiceControl control) {
    {
      const std::lock_guard lock(mutex_);
      pending_.push_back(control);
    }
    arrived_.notify_all();
  }

  ServiceControl next() override {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !pending_.empty(); });
    const ServiceControl control = pending_.front();
    pending_.pop_front();
    return control;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ServiceControl> pending_;
};

}  // namespace nexgate

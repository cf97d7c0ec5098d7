#include "tools/control_plane/request_log.h"

namespace orbiq::control_plane {

void RequestLog::append(ReceivedRequest request) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(request));
}

std::vector<ReceivedRequest> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace orbiq::control_plane

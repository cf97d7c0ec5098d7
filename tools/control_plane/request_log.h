#pragma once

#include "tools/control_plane/received_request.h"

#include <mutex>
#include <vector>

namespace orbiq::control_plane {

// Every request the client made, in arrival order. Thread-safe.
class RequestLog {
 public:
  void append(ReceivedRequest request);
  std::vector<ReceivedRequest> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> entries_;
};

}  // namespace orbiq::control_plane

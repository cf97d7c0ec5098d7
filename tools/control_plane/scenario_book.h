#pragma once

#include "tools/control_plane/received_request.h"
#include "tools/control_plane/scenario.h"

#include <list>
#include <mutex>
#include <optional>

namespace orbiq::control_plane {

// The scenarios in the order they were added. Thread-safe.
class ScenarioBook {
 public:
  void add(Scenario scenario);

  // The first scenario matching the request, using up one of its answers
  // (it disappears after the last); none when no scenario matches.
  std::optional<Scenario> take(const ReceivedRequest& request);

  void clear();

 private:
  std::mutex mutex_;
  std::list<Scenario> scenarios_;
};

}  // namespace orbiq::control_plane

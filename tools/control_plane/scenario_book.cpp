/*
 * Keeps scripted scenarios under one mutex and hands out a copy of the earliest added one that
 * matches a request.
 */
#include "tools/control_plane/scenario_book.h"

namespace orbiq::control_plane {

void ScenarioBook::add(Scenario scenario) {
  std::lock_guard lock(mutex_);
  scenarios_.push_back(std::move(scenario));
}

std::optional<Scenario> ScenarioBook::take(const ReceivedRequest& request) {
  std::lock_guard lock(mutex_);
  for (auto scenario = scenarios_.begin(); scenario != scenarios_.end(); ++scenario) {
    if (!matches(*scenario, request)) continue;
    Scenario chosen = *scenario;
    // The stored entry counts down: with times at 2, the first take leaves 1 and the second erases
    // it.
    if (scenario->times && --*scenario->times == 0) scenarios_.erase(scenario);
    return chosen;
  }
  return std::nullopt;
}

void ScenarioBook::clear() {
  std::lock_guard lock(mutex_);
  scenarios_.clear();
}

}  // namespace orbiq::control_plane

#include "helper/utility/caller_turns.h"

#include <algorithm>
#include <utility>

namespace nexgate {

CallerTurns::Turn::Turn(Turn&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)), caller_(other.caller_) {}

CallerTurns::Turn::~Turn() {
  if (turns_ != nullptr) turns_->release(caller_);
}

CallerTurns::Turn CallerTurns::take(std::uint32_t caller) {
  std::unique_lock lock(mutex_);
  const Queue::const_iterator place = queue_.insert(queue_.end(), caller);
  changed_.wait(lock, [&] { return next() == place; });
  queue_.erase(place);
  running_.push_back(caller);
  // The waiter behind this one may be next now, if a turn is still free.
  changed_.notify_all();
  return Turn(this, caller);
}

std::size_t CallerTurns::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The first waiter whose caller holds no turn, when a turn is free.
CallerTurns::Queue::const_iterator CallerTurns::next() const {
  if (running_.size() >= overall_) return queue_.end();
  return std::find_if(queue_.begin(), queue_.end(), [this](std::uint32_t caller) { return !holds(caller); });
}

bool CallerTurns::holds(std::uint32_t caller) const {
  return std::find(running_.begin(), running_.end(), caller) != running_.end();
}

void CallerTurns::release(std::uint32_t caller) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), caller));
  }
  changed_.notify_all();
}

}  // namespace nexgate

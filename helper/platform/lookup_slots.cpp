#include "helper/platform/lookup_slots.h"

#include "helper/platform/name_resolution_internal.h"

namespace nexgate::detail {

bool LookupSlots::take(LookupOwner owner) {
  const std::lock_guard lock(mutex_);
  if (owner.kind == LookupOwner::Kind::killSwitch) {
    if (killSwitch_ >= killSwitchLookups) return false;
    ++killSwitch_;
    return true;
  }
  std::size_t& own = perOwner_[owner];
  if (own >= lookupsPerOwner || users_ >= userLookups) {
    if (own == 0) perOwner_.erase(owner);
    return false;
  }
  ++own;
  ++users_;
  return true;
}

void LookupSlots::release(LookupOwner owner) {
  if (owner.kind == LookupOwner::Kind::killSwitch) {
    --killSwitch_;
    return;
  }
  const auto own = perOwner_.find(owner);
  if (--own->second == 0) perOwner_.erase(own);
  --users_;
}

void LookupSlots::give(LookupOwner owner) {
  const std::lock_guard lock(mutex_);
  release(owner);
}

bool LookupSlots::abandon(LookupOwner owner) {
  const std::lock_guard lock(mutex_);
  if (abandoned_ >= abandonedLookups) return false;
  ++abandoned_;
  release(owner);
  return true;
}

void LookupSlots::leavePool() {
  const std::lock_guard lock(mutex_);
  --abandoned_;
}

std::size_t LookupSlots::running() const {
  const std::lock_guard lock(mutex_);
  return users_ + killSwitch_ + abandoned_;
}

LookupSlots& lookupSlots() {
  // Never destroyed: abandoned lookups may still end while the process exits.
  static LookupSlots& slots = *new LookupSlots;
  return slots;
}

}  // namespace nexgate::detail

#pragma once

#include "helper/platform/name_resolution.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace nexgate::detail {

// The places of lookups in flight, per owner, and the pool of abandoned ones,
// within the limits in name_resolution_internal.h. Each lookup thread holds
// either a place or a seat in the pool, so their number is bounded.
class LookupSlots {
 public:
  // Takes a place for the owner; false when its share, or that of all users, is taken.
  bool take(LookupOwner owner);
  // A lookup holding a place ended.
  void give(LookupOwner owner);
  // Its caller gave up: the lookup moves to the pool and its place is free
  // again (true), unless the pool is full and it keeps the place (false).
  bool abandon(LookupOwner owner);
  // A lookup in the pool ended.
  void leavePool();
  // Lookup threads running now.
  std::size_t running() const;

 private:
  mutable std::mutex mutex_;
  std::map<LookupOwner, std::size_t> perOwner_;
  std::size_t users_ = 0;
  std::size_t killSwitch_ = 0;
  std::size_t abandoned_ = 0;

  void release(LookupOwner owner);
};

// The helper's one set of places, shared by every caller.
LookupSlots& lookupSlots();

}  // namespace nexgate::detail

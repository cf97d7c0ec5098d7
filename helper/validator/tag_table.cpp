#include "helper/validator/tag_table.h"

#include <cstdint>

namespace nexgate::validation {

void TagTable::reserve(std::size_t count) {
  std::size_t wanted = initialSlots;
  while (wanted < 2 * count) wanted *= 2;
  if (wanted > slots_.size()) rehash(wanted);
}

namespace {

// FNV-1a, inline: tags are a few bytes long, and the library's hash costs a
// call per lookup on hundreds of them.
std::size_t hashOf(std::string_view tag) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : tag) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

}  // namespace

std::size_t TagTable::slotOf(std::string_view tag) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashOf(tag) & mask;
  while (slots_[slot].used && slots_[slot].tag != tag) slot = (slot + 1) & mask;
  return slot;
}

bool TagTable::insert(std::string_view tag, TagKind kind) {
  // At most half full, so every probe ends soon at a free slot.
  if (2 * (size_ + 1) > slots_.size()) rehash(2 * slots_.size());
  Slot& slot = slots_[slotOf(tag)];
  if (slot.used) return false;
  slot = Slot{tag, kind, true};
  ++size_;
  return true;
}

const TagKind* TagTable::find(std::string_view tag) const {
  const Slot& slot = slots_[slotOf(tag)];
  return slot.used ? &slot.kind : nullptr;
}

void TagTable::rehash(std::size_t slotCount) {
  std::vector<Slot> old(slotCount);
  old.swap(slots_);
  for (const Slot& entry : old) {
    if (entry.used) slots_[slotOf(entry.tag)] = entry;
  }
}

}  // namespace nexgate::validation

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nexgate::validation {

enum class TagKind : std::uint8_t { tun, node, urltest, selector, direct };

// Inbound and outbound tags with their kinds: open addressing over views into
// the document being checked (which outlives the run), so entering one of the
// hundreds of node tags allocates nothing.
class TagTable {
 public:
  TagTable() { slots_.resize(initialSlots); }
  // Room for this many tags without rehashing.
  void reserve(std::size_t count);
  // False when the tag is there already.
  bool insert(std::string_view tag, TagKind kind);
  // nullptr when the tag is not there.
  const TagKind* find(std::string_view tag) const;

 private:
  struct Slot {
    std::string_view tag;
    TagKind kind = TagKind::tun;
    bool used = false;
  };
  static constexpr std::size_t initialSlots = 64;
  std::size_t slotOf(std::string_view tag) const;
  void rehash(std::size_t slotCount);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace nexgate::validation

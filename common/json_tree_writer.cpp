#include "common/json_tree_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace orbiq::json {

namespace {

std::uint64_t load64(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t load32(const char* at) {
  std::uint32_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

#if defined(__GNUC__) || defined(__clang__)
// Sixteen bytes at once with the compilers' vector types (SSE2 on x86-64).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

bool blockNeedsCare(const Bytes16& block) {
  const auto care = (block < 0x20) | (block >= 0x80) | (block == '"') | (block == '\\') | (block == '<') |
                    (block == '>') | (block == '&');
  std::uint64_t halves[2];
  std::memcpy(halves, &care, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

bool blockNeedsCare(const char* at) {
  Bytes16 block;
  std::memcpy(&block, at, sizeof block);
  return blockNeedsCare(block);
}

// Two words tested as one block.
bool wordsNeedCare(std::uint64_t low, std::uint64_t high) {
  const std::uint64_t words[2] = {low, high};
  Bytes16 block;
  std::memcpy(&block, words, sizeof block);
  return blockNeedsCare(block);
}
#else
// Bytes of the word below `n` (n at most 128) flag their high bit: the usual
// zero-byte trick, exact in telling whether there is any. Bytes with the high
// bit set are not flagged here.
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;
constexpr std::uint64_t below(std::uint64_t word, std::uint64_t n) { return (word - ones * n) & ~word & highs; }
constexpr std::uint64_t equal(std::uint64_t word, std::uint64_t byte) { return below(word ^ (ones * byte), 1); }

// Eight bytes at once: a control character, a byte of a multi-byte sequence,
// or one of the five characters that are escaped.
constexpr bool wordNeedsCare(std::uint64_t word) {
  return ((below(word, 0x20) | (word & highs) | equal(word, '"') | equal(word, '\\') | equal(word, '<') |
           equal(word, '>') | equal(word, '&')) != 0);
}

bool blockNeedsCare(const char* at) { return wordNeedsCare(load64(at)) || wordNeedsCare(load64(at + 8)); }
bool wordsNeedCare(std::uint64_t low, std::uint64_t high) { return wordNeedsCare(low) || wordNeedsCare(high); }
#endif

// Printable ASCII that needs no escape, the common case, is copied directly.
// Every byte is tested as part of a block or word; those of a text that is
// not a multiple of their size long overlap, and a short text fills its words
// with "a". A text shorter than a block is tested as one block of two words.
inline bool isPlainAscii(std::string_view text) {
  const char* at = text.data();
  const std::size_t size = text.size();
  if (size >= 16) {
    for (std::size_t i = 0; i + 16 <= size; i += 16) {
      if (blockNeedsCare(at + i)) return false;
    }
    return size % 16 == 0 || !blockNeedsCare(at + size - 16);
  }
  constexpr std::uint64_t filler = 0x6161616161616161ULL;  // "aaaaaaaa"
  if (size >= 8) return !wordsNeedCare(load64(at), load64(at + size - 8));
  if (size >= 4) return !wordsNeedCare(load32(at) | (load32(at + size - 4) << 32), filler);
  if (size == 0) return true;
  const std::uint64_t bytes = std::uint64_t{static_cast<unsigned char>(at[0])} |
                              std::uint64_t{static_cast<unsigned char>(at[size / 2])} << 8 |
                              std::uint64_t{static_cast<unsigned char>(at[size - 1])} << 16;
  return !wordsNeedCare(bytes | (filler << 24), filler);
}

// Copies a text of up to sixteen bytes with overlapping word moves instead of
// a library call: member names and most values are that short.
inline void copyShort(char* to, const char* from, std::size_t size) {
  if (size >= 8) {
    const std::uint64_t head = load64(from);
    const std::uint64_t tail = load64(from + size - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    const auto head = static_cast<std::uint32_t>(load32(from));
    const auto tail = static_cast<std::uint32_t>(load32(from + size - 4));
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

inline void copyText(char* to, std::string_view text) {
  if (text.size() <= 16) {
    copyShort(to, text.data(), text.size());
  } else {
    std::memcpy(to, text.data(), text.size());
  }
}

// The text being written: bytes go straight into a buffer grown ahead, with
// no capacity check per character.
class Output {
 public:
  explicit Output(std::size_t expectedSize) { buffer_.resize(std::max<std::size_t>(expectedSize, 256)); }

  // Room for `size` more bytes, to be filled through the returned pointer.
  char* claim(std::size_t size) {
    if (buffer_.size() - used_ < size) buffer_.resize(std::max(2 * buffer_.size(), used_ + size));
    char* at = buffer_.data() + used_;
    used_ += size;
    return at;
  }
  void put(char c) { *claim(1) = c; }
  void put(std::string_view text) { copyText(claim(text.size()), text); }
  std::string finish() {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

 private:
  std::string buffer_;
  std::size_t used_ = 0;
};

// Text that needs escapes; rare, so kept out of the way of the common path.
[[gnu::noinline]] void appendEscaped(Output& out, std::string_view text) {
  // nlohmann's escaping handles control characters and broken UTF-8; the three
  // HTML characters can only occur inside the string, so substitution is exact.
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (char c : quoted) {
    switch (c) {
      case '<': out.put("\\u003c"); break;
      case '>': out.put("\\u003e"); break;
      case '&': out.put("\\u0026"); break;
      default: out.put(c);
    }
  }
}

inline void appendString(Output& out, std::string_view text) {
  if (!isPlainAscii(text)) {
    appendEscaped(out, text);
    return;
  }
  char* at = out.claim(text.size() + 2);
  at[0] = '"';
  copyText(at + 1, text);
  at[text.size() + 1] = '"';
}

// A member's name and the colon after it, in one claim of the output.
inline void appendName(Output& out, std::string_view name) {
  if (!isPlainAscii(name)) {
    appendEscaped(out, name);
    out.put(':');
    return;
  }
  char* at = out.claim(name.size() + 3);
  at[0] = '"';
  copyText(at + 1, name);
  at[name.size() + 1] = '"';
  at[name.size() + 2] = ':';
}

// A scalar is written at once; false for a container.
bool writeScalar(Output& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::null: out.put("null"); return true;
    case Value::Kind::boolean: out.put(value.boolean ? std::string_view("true") : std::string_view("false")); return true;
    case Value::Kind::number: out.put(value.text); return true;
    case Value::Kind::string: appendString(out, value.text); return true;
    case Value::Kind::array:
    case Value::Kind::object: return false;
  }
  return false;
}

// Objects this small are sorted in place by insertion, which is stable and
// needs no buffer; larger ones use stable_sort.
constexpr std::size_t insertionSortLimit = 32;

// Byte order of names, compared inline: member names are short, and most
// differ in their first byte.
bool nameBefore(const Member* a, const Member* b) {
  const std::string& left = a->name;
  const std::string& right = b->name;
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto l = static_cast<unsigned char>(left[i]);
    const auto r = static_cast<unsigned char>(right[i]);
    if (l != r) return l < r;
  }
  return left.size() < right.size();
}

// The members to write: the last occurrence of each name, in byte order of names.
// Fills `chosen`, reusing its storage.
void sortMembers(const Value& object, std::vector<const Member*>& chosen) {
  chosen.clear();
  for (const Member& member : object.members) chosen.push_back(&member);
  // A stable sort keeps repeats in document order, so the last of each run wins.
  if (chosen.size() <= insertionSortLimit) {
    for (std::size_t i = 1; i < chosen.size(); ++i) {
      const Member* moving = chosen[i];
      std::size_t j = i;
      for (; j > 0 && nameBefore(moving, chosen[j - 1]); --j) chosen[j] = chosen[j - 1];
      chosen[j] = moving;
    }
  } else {
    std::stable_sort(chosen.begin(), chosen.end(), nameBefore);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (kept > 0 && chosen[kept - 1]->name == chosen[i]->name) {
      chosen[kept - 1] = chosen[i];
    } else {
      chosen[kept++] = chosen[i];
    }
  }
  chosen.resize(kept);
}

// Where each chosen member sits in the object; empty when a name repeated,
// as such an order cannot be tried on another object.
void rememberOrder(const Value& object, const std::vector<const Member*>& chosen, std::vector<std::size_t>& order) {
  order.clear();
  if (chosen.size() != object.members.size()) return;
  for (const Member* member : chosen) order.push_back(static_cast<std::size_t>(member - object.members.data()));
}

// Sibling objects of one kind list their names in one order, so the order of
// the previous object at the same depth is tried first. It holds when it puts
// the names in strictly ascending order: then no name repeats and sorting
// would give just that.
bool takeOrder(const Value& object, const std::vector<std::size_t>& order, std::vector<const Member*>& chosen) {
  if (order.size() != object.members.size()) return false;
  chosen.clear();
  for (const std::size_t index : order) chosen.push_back(&object.members[index]);
  for (std::size_t i = 1; i < chosen.size(); ++i) {
    if (!nameBefore(chosen[i - 1], chosen[i])) return false;
  }
  return true;
}

void orderMembers(const Value& object, std::vector<const Member*>& chosen, std::vector<std::size_t>& order) {
  if (takeOrder(object, order, chosen)) return;
  sortMembers(object, chosen);
  rememberOrder(object, chosen, order);
}

struct Frame {
  const Value* container = nullptr;
  std::vector<const Member*> members;  // objects only
  std::vector<std::size_t> order;      // of the last object at this depth, see takeOrder
  std::size_t next = 0;
};

}  // namespace

std::string writeCompact(const Value& root, std::size_t expectedSize) {
  Output out(expectedSize);
  // Frames are kept when a container closes, so their member lists are reused.
  std::vector<Frame> frames;
  std::size_t depth = 0;

  // Opens a container as the next frame.
  auto open = [&](const Value& value) {
    out.put(value.isArray() ? '[' : '{');
    if (depth == frames.size()) frames.emplace_back();
    Frame& frame = frames[depth++];
    frame.container = &value;
    frame.next = 0;
    if (value.isObject()) {
      orderMembers(value, frame.members, frame.order);
    } else {
      frame.members.clear();
    }
  };

  if (writeScalar(out, root)) return out.finish();
  open(root);
  while (depth > 0) {
    Frame& frame = frames[depth - 1];
    const bool isArray = frame.container->kind == Value::Kind::array;
    const std::size_t count = isArray ? frame.container->items.size() : frame.members.size();
    // Scalars are written in a run; the frame is left only for a container.
    const Value* inner = nullptr;
    while (frame.next < count && inner == nullptr) {
      if (frame.next > 0) out.put(',');
      const std::size_t index = frame.next++;
      const Value* value = nullptr;
      if (isArray) {
        value = &frame.container->items[index];
      } else {
        const Member& member = *frame.members[index];
        appendName(out, member.name);
        value = &member.value;
      }
      if (!writeScalar(out, *value)) inner = value;
    }
    if (inner != nullptr) {
      open(*inner);  // may grow `frames`; `frame` is not used afterwards
      continue;
    }
    out.put(isArray ? ']' : '}');
    --depth;
  }
  return out.finish();
}

}  // namespace orbiq::json

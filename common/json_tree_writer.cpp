#include "common/json_tree_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace orbiq::json {

namespace {

// Bytes that printable ASCII text without escapes never holds.
constexpr std::array<bool, 256> needsCare = [] {
  std::array<bool, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = byte < 0x20 || byte >= 0x80;
  for (const char c : {'"', '\\', '<', '>', '&'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Printable ASCII that needs no escape, the common case, is copied directly.
bool isPlainAscii(std::string_view text) {
  bool plain = true;
  // No early exit: the common plain text is read to its end anyway, and a
  // branch-free loop reads it faster.
  for (const char c : text) plain &= !needsCare[static_cast<unsigned char>(c)];
  return plain;
}

void appendString(std::string& out, std::string_view text) {
  if (isPlainAscii(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  // nlohmann's escaping handles control characters and broken UTF-8; the three
  // HTML characters can only occur inside the string, so substitution is exact.
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (char c : quoted) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
}

// Objects this small are sorted in place by insertion, which is stable and
// needs no buffer; larger ones use stable_sort.
constexpr std::size_t insertionSortLimit = 32;

// The members to write: the last occurrence of each name, in byte order of names.
// Fills `chosen`, reusing its storage.
void orderMembers(const Value& object, std::vector<const Member*>& chosen) {
  chosen.clear();
  for (const Member& member : object.members) chosen.push_back(&member);
  // A stable sort keeps repeats in document order, so the last of each run wins.
  // Byte order, compared inline: member names are short, and most differ in their first byte.
  const auto before = [](const Member* a, const Member* b) {
    const std::string& left = a->name;
    const std::string& right = b->name;
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto l = static_cast<unsigned char>(left[i]);
      const auto r = static_cast<unsigned char>(right[i]);
      if (l != r) return l < r;
    }
    return left.size() < right.size();
  };
  if (chosen.size() <= insertionSortLimit) {
    for (std::size_t i = 1; i < chosen.size(); ++i) {
      const Member* moving = chosen[i];
      std::size_t j = i;
      for (; j > 0 && before(moving, chosen[j - 1]); --j) chosen[j] = chosen[j - 1];
      chosen[j] = moving;
    }
  } else {
    std::stable_sort(chosen.begin(), chosen.end(), before);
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

struct Frame {
  const Value* container = nullptr;
  std::vector<const Member*> members;  // objects only
  std::size_t next = 0;
};

}  // namespace

std::string writeCompact(const Value& root, std::size_t expectedSize) {
  std::string out;
  out.reserve(expectedSize);
  // Frames are kept when a container closes, so their member lists are reused.
  std::vector<Frame> frames;
  std::size_t depth = 0;

  // Writes a scalar, or opens a container as the next frame.
  auto begin = [&](const Value& value) {
    switch (value.kind) {
      case Value::Kind::null: out += "null"; return;
      case Value::Kind::boolean: out += value.boolean ? "true" : "false"; return;
      case Value::Kind::number: out += value.text; return;
      case Value::Kind::string: appendString(out, value.text); return;
      case Value::Kind::array: out += '['; break;
      case Value::Kind::object: out += '{'; break;
    }
    if (depth == frames.size()) frames.emplace_back();
    Frame& frame = frames[depth++];
    frame.container = &value;
    frame.next = 0;
    if (value.isObject()) {
      orderMembers(value, frame.members);
    } else {
      frame.members.clear();
    }
  };

  begin(root);
  while (depth > 0) {
    Frame& frame = frames[depth - 1];
    const bool isArray = frame.container->kind == Value::Kind::array;
    const std::size_t count = isArray ? frame.container->items.size() : frame.members.size();
    if (frame.next == count) {
      out += isArray ? ']' : '}';
      --depth;
      continue;
    }
    if (frame.next > 0) out += ',';
    const std::size_t index = frame.next++;
    if (isArray) {
      begin(frame.container->items[index]);
    } else {
      const Member& member = *frame.members[index];
      appendString(out, member.name);
      out += ':';
      begin(member.value);  // may grow `frames`; `frame` is not used afterwards
    }
  }
  return out;
}

}  // namespace orbiq::json

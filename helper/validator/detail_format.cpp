/*
 * Renders untrusted or arbitrary values as short text for rejection details. One form walks a
 * string rune by rune and escapes what cannot be printed; the other walks a JSON tree with its own
 * stack. Both bound their output, but at different ends: quote cuts its input before escaping, so
 * an escape is never split, while plain stops building once past the limit and cuts the finished
 * text.
 */
#include "helper/validator/detail_format.h"

#include "common/printable_rune.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace nexgate::detail_format {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

struct Rune {
  char32_t value;
  std::size_t width;
  bool valid;
};

// One UTF-8 sequence; anything malformed (overlong, surrogate, beyond U+10FFFF,
// truncated) is a single invalid byte.
Rune decodeRune(std::string_view text) {
  // The text must not be empty, as the first byte is read unconditionally. The cast matters where
  // char is signed: a byte such as 0xE2 would be negative and pass the ASCII test below.
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t width = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return {lead, 1, false};
  }
  if (text.size() < width) return {lead, 1, false};
  for (std::size_t i = 1; i < width; ++i) {
    const unsigned char next = byteAt(i);
    if ((next & 0xC0u) != 0x80u) return {lead, 1, false};
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    value = (value << 6) | (next & 0x3Fu);
  }
  // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
  // below 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {lead, 1, false};
  return {value, width, true};
}

// Writes exactly the given number of digits, highest first and zero-padded: 0x7 with two digits
// gives "07".
void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hexDigits[(value >> shift) & 0xFu];
}

}  // namespace

std::string quote(std::string_view whole) {
  std::string_view text = echoedPrefix(whole);
  const bool cut = text.size() < whole.size();
  std::string out;
  // The five extra bytes are two quotes and the three dots; escapes may still make the string
  // grow.
  out.reserve(text.size() + 5);
  out += '"';
  while (!text.empty()) {
    const Rune rune = decodeRune(text);
    const std::string_view encoded = text.substr(0, rune.width);
    text.remove_prefix(rune.width);
    // An invalid rune is one byte wide, so decoding resumes at the very next byte and a broken
    // sequence yields one escape per bad byte.
    if (!rune.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(encoded[0]), 2);
      continue;
    }
    if (rune.value == '"' || rune.value == '\\') {
      out += '\\';
      out += static_cast<char>(rune.value);
      continue;
    }
    if (orbiq::isPrintableRune(rune.value)) {
      out += encoded;
      continue;
    }
    switch (rune.value) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (rune.value < 0x20 || rune.value == 0x7F) {
          out += "\\x";
          appendHex(out, rune.value, 2);
        } else if (rune.value < 0x10000) {
          out += "\\u";
          appendHex(out, rune.value, 4);
        } else {
          out += "\\U";
          appendHex(out, rune.value, 8);
        }
    }
  }
  out += '"';
  if (cut) out += "...";
  return out;
}

namespace {

// The members an object shows: the last value of each name, names sorted.
std::vector<const orbiq::json::Member*> sortedMembers(const orbiq::json::Value& object) {
  std::vector<const orbiq::json::Member*> chosen;
  std::unordered_map<std::string_view, std::size_t> slotByName;
  for (const auto& member : object.members) {
    const auto [slot, fresh] = slotByName.try_emplace(member.name, chosen.size());
    if (fresh) {
      chosen.push_back(&member);
    } else {
      // A repeated name takes over the slot of its earlier value, so b:1, a:2, b:3 leaves b:3 and
      // a:2, then sorts to a:2 b:3.
      chosen[slot->second] = &member;
    }
  }
  std::sort(chosen.begin(), chosen.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  return chosen;
}

struct Frame {
  const orbiq::json::Value* container;
  std::vector<const orbiq::json::Member*> members;  // objects only
  // Index of the next child to print; it also tells whether a separating space is due.
  std::size_t next = 0;
};

}  // namespace

// A list holding 1 and an object whose k is null prints as "[1 map[k:<nil>]]". Scalars are written
// at once, while containers write their opening and push a frame for the loop to finish.
std::string plain(const orbiq::json::Value* value) {
  using Kind = orbiq::json::Value::Kind;
  std::string out;
  std::vector<Frame> open;  // explicit stack: any value may be as deep as the parser allows

  auto begin = [&](const orbiq::json::Value* item) {
    if (item == nullptr) {
      out += "<nil>";
      return;
    }
    switch (item->kind) {
      case Kind::null: out += "<nil>"; break;
      case Kind::boolean: out += item->boolean ? "true" : "false"; break;
      case Kind::number:
      // One character beyond the limit is kept so that echoedText can still see that the value was
      // too long.
      case Kind::string: out.append(item->text, 0, echoedTextLimit + 1); break;
      case Kind::array:
        out += '[';
        open.push_back(Frame{item, {}, 0});
        break;
      case Kind::object:
        out += "map[";
        open.push_back(Frame{item, sortedMembers(*item), 0});
        break;
    }
  };

  begin(value);
  // Past the limit the rest would be cut anyway.
  while (!open.empty() && out.size() <= echoedTextLimit) {
    Frame& frame = open.back();
    const bool isArray = frame.container->kind == Kind::array;
    const std::size_t count = isArray ? frame.container->items.size() : frame.members.size();
    // One bracket closes both kinds, since objects open with "map[".
    if (frame.next == count) {
      out += ']';
      open.pop_back();
      continue;
    }
    if (frame.next > 0) out += ' ';
    // Advanced before begin runs, because a nested container pushes onto the stack and may move
    // this frame.
    const std::size_t index = frame.next++;
    if (isArray) {
      begin(&frame.container->items[index]);
    } else {
      const orbiq::json::Member& member = *frame.members[index];
      out += member.name;
      out += ':';
      begin(&member.value);  // may grow `open`; `frame` is not used afterwards
    }
  }
  return echoedText(out);
}

}  // namespace nexgate::detail_format

#include "common/json_tree_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

namespace orbiq::json {

namespace {

// Printable ASCII that needs no escape, the common case, is copied directly.
bool isPlainAscii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

void appendString(std::string& out, std::string_view text) {
  if (isPlainAscii(text)) {
    out += '"';
    out += text;
    out += '"';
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

// The members to write: the last occurrence of each name, in byte order of names.
std::vector<const Member*> orderedMembers(const Value& object) {
  std::vector<const Member*> chosen;
  chosen.reserve(object.members.size());
  for (const Member& member : object.members) chosen.push_back(&member);
  // A stable sort keeps repeats in document order, so the last of each run wins.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Member* a, const Member* b) { return a->name < b->name; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (kept > 0 && chosen[kept - 1]->name == chosen[i]->name) {
      chosen[kept - 1] = chosen[i];
    } else {
      chosen[kept++] = chosen[i];
    }
  }
  chosen.resize(kept);
  return chosen;
}

struct Frame {
  const Value* container;
  std::vector<const Member*> members;  // objects only
  std::size_t next = 0;
};

}  // namespace

std::string writeCompact(const Value& root) {
  std::string out;
  std::vector<Frame> open;

  // Writes a scalar, or opens a container and leaves it on the stack.
  auto begin = [&](const Value& value) {
    switch (value.kind) {
      case Value::Kind::null: out += "null"; break;
      case Value::Kind::boolean: out += value.boolean ? "true" : "false"; break;
      case Value::Kind::number: out += value.text; break;
      case Value::Kind::string: appendString(out, value.text); break;
      case Value::Kind::array:
        out += '[';
        open.push_back(Frame{&value, {}, 0});
        break;
      case Value::Kind::object:
        out += '{';
        open.push_back(Frame{&value, orderedMembers(value), 0});
        break;
    }
  };

  begin(root);
  while (!open.empty()) {
    Frame& frame = open.back();
    const bool isArray = frame.container->kind == Value::Kind::array;
    const std::size_t count = isArray ? frame.container->items.size() : frame.members.size();
    if (frame.next == count) {
      out += isArray ? ']' : '}';
      open.pop_back();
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
      begin(member.value);  // may grow `open`; `frame` is not used afterwards
    }
  }
  return out;
}

}  // namespace orbiq::json

#pragma once

#include "common/json_tree.h"

#include <string>

namespace orbiq::json {

// Compact JSON of a parsed tree: object members in ascending byte order of their
// names with repeats collapsed to the last occurrence, numbers exactly as read,
// strings escaped like writeCompactJson ("<", ">", "&" as \u003c, \u003e,
// \u0026; control characters escaped; broken UTF-8 replaced by U+FFFD).
// Works without recursion, so any depth the parser accepted is fine.
// expectedSize, when known, spares the output's regrowth.
std::string writeCompact(const Value& value, std::size_t expectedSize = 0);

}  // namespace orbiq::json

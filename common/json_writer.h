#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orbiq {

// Compact JSON for wire answers: object members in ascending byte order of their
// names, no white space, "<", ">" and "&" escaped as \u003c, \u003e, \u0026 so the
// text is safe to embed anywhere, and bytes that are not UTF-8 replaced by U+FFFD
// instead of failing (engine output and byte-cut details may carry such bytes).
std::string writeCompactJson(const nlohmann::json& value);

}  // namespace orbiq

#pragma once

#include <string_view>

// The whitelist's fixed text forms that are a single character class of fixed
// lengths. Hundreds of each are read per document, and they are read byte by
// byte: a pattern match cost more than all of a node's other checks together.
namespace nexgate::validation {

// One to 32 of a-z, 0-9 and "-".
bool isTagText(std::string_view text);

// One key (Base64 of 32 bytes: 43 characters of A-Z, a-z, 0-9, "+" and "/",
// then "="), or two joined by ":".
bool isShadowsocksPassword(std::string_view text);

}  // namespace nexgate::validation

#pragma once

#include "common/json_tree.h"
#include "helper/protocol/echoed_text.h"

#include <string>
#include <string_view>

// The two value forms that rejection details print, in the manner of Go's
// %q and %v.
namespace nexgate::detail_format {

// Both forms repeat the caller's own text, so both show at most a short prefix
// of it (see echoed_text.h), a cut marked by "..." (after the closing quote).

// Double-quoted with backslash escapes: \" \\ \a \b \f \n \r \t \v, \xNN for
// bytes that are not UTF-8 and for ASCII controls, \uNNNN / \UNNNNNNNN for
// other non-printable characters; printable Unicode is kept as it is.
std::string quote(std::string_view text);

// Plain form: a string as it is, a number as its literal, true/false, a missing
// or null value as "<nil>", a list as "[a b]", an object as "map[k:v ...]" with
// the names sorted (a repeated name shows its last value).
std::string plain(const orbiq::json::Value* value);

}  // namespace nexgate::detail_format

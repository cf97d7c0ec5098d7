#pragma once

namespace orbiq {

// Printable in the sense of Go's strconv.IsPrint: letters, marks, numbers,
// punctuation, symbols and the ASCII space. Everything else (controls, format
// characters, other spaces, private use, unassigned, surrogates) is not.
bool isPrintableRune(char32_t rune);

}  // namespace orbiq

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nexgate {

// How much of a caller's own text an error detail repeats. Details are logged,
// answered and written to the last-error file, so a client that sends megabytes
// must not get megabytes back (or onto the disk).
inline constexpr std::size_t echoedTextLimit = 64;

// The text itself when it is short; otherwise its first bytes, never ending
// inside a UTF-8 sequence, followed by "...".
inline std::string echoedText(std::string_view text) {
  if (text.size() <= echoedTextLimit) return std::string(text);
  std::size_t cut = echoedTextLimit;
  // Back up over continuation bytes so a multi-byte character is kept whole or dropped.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string shortened(text.substr(0, cut));
  shortened += "...";
  return shortened;
}

}  // namespace nexgate

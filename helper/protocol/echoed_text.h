#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nexgate {

// How much of a caller's own text an error detail repeats. Details are logged,
// answered and written to the last-error file, so a client that sends megabytes
// must not get megabytes back (or onto the disk).
inline constexpr std::size_t echoedTextLimit = 64;

// The part of the text a detail repeats: all of it when it is short, otherwise
// its first bytes, never ending inside a UTF-8 sequence.
inline std::string_view echoedPrefix(std::string_view text) {
  if (text.size() <= echoedTextLimit) return text;
  std::size_t cut = echoedTextLimit;
  // Back up over continuation bytes so a multi-byte character is kept whole or dropped.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// The prefix, followed by "..." when the text was cut.
inline std::string echoedText(std::string_view text) {
  const std::string_view shown = echoedPrefix(text);
  std::string shortened(shown);
  if (shown.size() < text.size()) shortened += "...";
  return shortened;
}

}  // namespace nexgate

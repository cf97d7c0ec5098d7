#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiq {

// ASCII white space: space, tab, line feed, vertical tab, form feed, carriage return.
bool isAsciiSpace(char c);
std::string_view trimSpace(std::string_view text);
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view left, std::string_view right);
bool isValidUtf8(std::string_view text);
// Code points in UTF-8 text: every byte that does not continue a sequence.
std::size_t utf8CharacterCount(std::string_view text);

}  // namespace orbiq

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiq {

// ASCII white space: space, tab, line feed, vertical tab, form feed, carriage return.
bool isAsciiSpace(char c);
std::string_view trimSpace(std::string_view text);
// The text without Unicode white space (isUnicodeWhiteSpace) at either end;
// text that is not UTF-8 loses ASCII white space only.
std::string_view trimWhiteSpace(std::string_view text);
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view left, std::string_view right);
bool isValidUtf8(std::string_view text);
// Code points in UTF-8 text: every byte that does not continue a sequence.
std::size_t utf8CharacterCount(std::string_view text);

// The bytes of the sequence a lead byte starts (1 to 4), and the code point of
// one whole sequence; both for text that passed isValidUtf8.
std::size_t utf8SequenceLength(unsigned char lead);
char32_t decodeUtf8Sequence(std::string_view sequence);
// The code points of valid UTF-8 text, in order.
std::u32string utf8CodePoints(std::string_view text);

// White space as Unicode and String.trim count it: the ASCII controls and
// space, NEL, no-break spaces, the typographic spaces, line and paragraph
// separators, the ideographic space and the byte-order mark.
bool isUnicodeWhiteSpace(char32_t codePoint);

}  // namespace orbiq

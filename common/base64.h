#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbiq {

enum class Base64Alphabet { standard, urlSafe };

// Padded Base64 of any bytes.
std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::standard);

// Strict padded decoding: the length must be a multiple of four, padding only at
// the end, no white space or foreign characters. nullopt when the text is not
// Base64 of that alphabet.
std::optional<std::string> base64Decode(std::string_view text,
                                        Base64Alphabet alphabet = Base64Alphabet::standard);

}  // namespace orbiq

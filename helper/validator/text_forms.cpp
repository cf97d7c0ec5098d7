#include "helper/validator/text_forms.h"

#include <array>
#include <cstddef>

namespace nexgate::validation {

namespace {

// Which bytes a form admits, one table per form: a lookup per byte is all
// the reading costs.
using ByteClass = std::array<bool, 256>;

constexpr ByteClass classOf(std::string_view ranges, std::string_view singles) {
  ByteClass admitted{};
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
    for (auto c = static_cast<unsigned char>(ranges[i]); c <= static_cast<unsigned char>(ranges[i + 1]); ++c) {
      admitted[c] = true;
    }
  }
  for (const char c : singles) admitted[static_cast<unsigned char>(c)] = true;
  return admitted;
}

constexpr ByteClass tagBytes = classOf("az09", "-");
constexpr ByteClass base64Bytes = classOf("AZaz09", "+/");

bool allOf(const ByteClass& admitted, std::string_view text) {
  bool all = true;
  // No early exit: the texts are short, and a loop without a branch per byte runs faster.
  for (const char c : text) all &= admitted[static_cast<unsigned char>(c)];
  return all;
}

constexpr std::size_t maximumTagLength = 32;
constexpr std::size_t keyCharacters = 43;  // 32 bytes in Base64, less the padding
constexpr std::size_t keyLength = keyCharacters + 1;

bool isKey(std::string_view text) {
  return text.size() == keyLength && text.back() == '=' &&
         allOf(base64Bytes, text.substr(0, keyCharacters));
}

}  // namespace

bool isTagText(std::string_view text) {
  return !text.empty() && text.size() <= maximumTagLength && allOf(tagBytes, text);
}

bool isShadowsocksPassword(std::string_view text) {
  if (text.size() == keyLength) return isKey(text);
  return text.size() == 2 * keyLength + 1 && text[keyLength] == ':' && isKey(text.substr(0, keyLength)) &&
         isKey(text.substr(keyLength + 1));
}

}  // namespace nexgate::validation

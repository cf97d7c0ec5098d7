#include "helper/validator/text_forms.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

bool allOf(const ByteClass& admitted, std::string_view text) {
  bool all = true;
  // No early exit: the texts are short, and a loop without a branch per byte runs faster.
  for (const char c : text) all &= admitted[static_cast<unsigned char>(c)];
  return all;
}

constexpr std::size_t maximumTagLength = 32;
constexpr std::size_t keyCharacters = 43;  // 32 bytes in Base64, less the padding
constexpr std::size_t keyLength = keyCharacters + 1;

#if defined(__GNUC__) || defined(__clang__)
// Sixteen bytes at once with the compilers' vector types (SSE2 on x86-64).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

bool isBase64Block(const char* at) {
  Bytes16 block;
  std::memcpy(&block, at, sizeof block);
  // A byte below the range start wraps around to a large value.
  const auto admitted = (Bytes16(block - 'A') < 26) | (Bytes16(block - 'a') < 26) | (Bytes16(block - '0') < 10) |
                        (block == '+') | (block == '/');
  std::uint64_t halves[2];
  std::memcpy(halves, &admitted, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// The key's characters as three blocks, the last overlapping the second.
bool isKeyBody(std::string_view body) {
  static_assert(keyCharacters > 32 && keyCharacters <= 48);
  return isBase64Block(body.data()) && isBase64Block(body.data() + 16) &&
         isBase64Block(body.data() + keyCharacters - 16);
}
#else
constexpr ByteClass base64Bytes = classOf("AZaz09", "+/");

bool isKeyBody(std::string_view body) { return allOf(base64Bytes, body); }
#endif

bool isKey(std::string_view text) {
  return text.size() == keyLength && text.back() == '=' && isKeyBody(text.substr(0, keyCharacters));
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

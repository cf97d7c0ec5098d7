#include "common/printable_rune.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace orbiq {
namespace {

// PCRE2's Unicode tables give the general categories without a table of our own.
class CategoryMatcher {
 public:
  CategoryMatcher() {
    constexpr std::string_view expression = "[\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}]";
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &errorCode, &errorOffset,
                          nullptr);
    if (code_ == nullptr) throw std::logic_error("printable rune pattern does not compile");
  }
  ~CategoryMatcher() { pcre2_code_free(code_); }
  CategoryMatcher(const CategoryMatcher&) = delete;
  CategoryMatcher& operator=(const CategoryMatcher&) = delete;

  bool matches(std::string_view encoded) const {
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (match == nullptr) return false;
    const int result =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(encoded.data()), encoded.size(), 0, 0, match, nullptr);
    pcre2_match_data_free(match);
    return result >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
};

std::size_t encodeUtf8(char32_t rune, std::array<char, 4>& out) {
  auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
  if (rune < 0x800) {
    out[0] = byte(0xC0 | (rune >> 6));
    out[1] = byte(0x80 | (rune & 0x3F));
    return 2;
  }
  if (rune < 0x10000) {
    out[0] = byte(0xE0 | (rune >> 12));
    out[1] = byte(0x80 | ((rune >> 6) & 0x3F));
    out[2] = byte(0x80 | (rune & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (rune >> 18));
  out[1] = byte(0x80 | ((rune >> 12) & 0x3F));
  out[2] = byte(0x80 | ((rune >> 6) & 0x3F));
  out[3] = byte(0x80 | (rune & 0x3F));
  return 4;
}

}  // namespace

bool isPrintableRune(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return false;
  static const CategoryMatcher matcher;
  std::array<char, 4> encoded{};
  const std::size_t length = encodeUtf8(rune, encoded);
  return matcher.matches(std::string_view(encoded.data(), length));
}

}  // namespace orbiq

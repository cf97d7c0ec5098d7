#include "common/text_pattern.h"

#include "common/pcre2_compile.h"

namespace orbiq {

struct TextPattern::Compiled {
  pcre2_code* code = nullptr;
  ~Compiled() { pcre2_code_free(code); }
};

TextPattern::TextPattern(std::string_view expression, Case letterCase) : compiled_(std::make_unique<Compiled>()) {
  // Anchored at both ends at compile time (so the JIT covers it); "$" means the
  // very end, never "before a final line feed". Byte semantics: no UTF mode, so
  // input that is not UTF-8 simply fails to match.
  std::uint32_t options = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOLLAR_ENDONLY;
  if (letterCase == Case::insensitive) options |= PCRE2_CASELESS;
  compiled_->code = compilePcre2(expression, options);
}

TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

bool TextPattern::matchesWhole(std::string_view text) const {
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  if (match == nullptr) return false;
  const int result = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                 match, nullptr);
  pcre2_match_data_free(match);
  // Resource limits count as no match: such input is far outside anything valid.
  return result >= 0;
}

}  // namespace orbiq

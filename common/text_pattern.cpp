#include "common/text_pattern.h"

#include "common/pcre2_compile.h"

namespace orbiq {

struct TextPattern::Compiled {
  pcre2_code* code = nullptr;
  bool jitCompiled = false;
  ~Compiled() { pcre2_code_free(code); }
};

TextPattern::TextPattern(std::string_view expression, Case letterCase) : compiled_(std::make_unique<Compiled>()) {
  // Anchored at both ends at compile time (so the JIT covers it); "$" means the
  // very end, never "before a final line feed". Byte semantics: no UTF mode, so
  // input that is not UTF-8 simply fails to match.
  std::uint32_t options = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOLLAR_ENDONLY;
  if (letterCase == Case::insensitive) options |= PCRE2_CASELESS;
  compiled_->code = compilePcre2(expression, options);
  PCRE2_SIZE jitSize = 0;
  compiled_->jitCompiled = pcre2_pattern_info(compiled_->code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
}

TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

namespace {

// Only whether the text matches is asked, never where, so one pair of offsets
// serves every pattern: a match whose groups do not fit still returns 0.
struct MatchData {
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData() = default;
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// Match data keeps the interpreter's backtracking memory until it is freed, so
// only short texts share the per-thread one; long ones get their own.
[[maybe_unused]] constexpr std::size_t sharedMatchDataLimit = 4096;

// The JIT's own entry skips the checks pcre2_match repeats on every call; it
// may be used only for a pattern the JIT compiled.
int match(pcre2_code* code, bool jitCompiled, std::string_view text, pcre2_match_data* data) {
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
  if (jitCompiled) return pcre2_jit_match(code, subject, text.size(), 0, 0, data, nullptr);
  return pcre2_match(code, subject, text.size(), 0, 0, data, nullptr);
}

}  // namespace

bool TextPattern::matchesWhole(std::string_view text) const {
  int result = PCRE2_ERROR_NOMEMORY;
#ifndef _WIN32
  // mingw's static runtime runs a thread_local's destructor after the thread's
  // storage is gone: on Windows every match has match data of its own.
  if (text.size() <= sharedMatchDataLimit) {
    thread_local const MatchData shared;
    if (shared.data != nullptr) result = match(compiled_->code, compiled_->jitCompiled, text, shared.data);
    return result >= 0;
  }
#endif
  const MatchData own;
  if (own.data != nullptr) result = match(compiled_->code, compiled_->jitCompiled, text, own.data);
  // Resource limits count as no match: such input is far outside anything valid.
  return result >= 0;
}

}  // namespace orbiq

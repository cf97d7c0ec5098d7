#include "common/search_pattern.h"

#include "common/pcre2_compile.h"


namespace orbiq {

struct SearchPattern::Compiled {
  pcre2_code* code = nullptr;
  ~Compiled() { pcre2_code_free(code); }
};

std::string_view SearchPattern::Match::group(int index) const {
  if (index < 0 || index >= groupCount_) return {};
  const std::size_t start = offsets_[2 * index];
  const std::size_t end = offsets_[2 * index + 1];
  if (start == PCRE2_UNSET || end < start) return {};
  return subject_.substr(start, end - start);
}

SearchPattern::SearchPattern(std::string_view expression, Case letterCase)
    : compiled_(std::make_unique<Compiled>()) {
  const std::uint32_t options = letterCase == Case::insensitive ? PCRE2_CASELESS : 0;
  compiled_->code = compilePcre2(expression, options);
}

SearchPattern::~SearchPattern() = default;
SearchPattern::SearchPattern(SearchPattern&&) noexcept = default;
SearchPattern& SearchPattern::operator=(SearchPattern&&) noexcept = default;

std::string SearchPattern::replaceAll(std::string_view text, const Replacer& replacer, OnFailure onFailure) const {
  constexpr std::string_view hidden = "***";
  struct MatchData {
    pcre2_match_data* data;
    ~MatchData() { pcre2_match_data_free(data); }
  } matchData{pcre2_match_data_create_from_pattern(compiled_->code, nullptr)};
  if (matchData.data == nullptr) return std::string(onFailure == OnFailure::hideRest ? hidden : text);

  std::string output;
  output.reserve(text.size());
  Match match;
  match.subject_ = text;
  match.offsets_ = pcre2_get_ovector_pointer(matchData.data);
  std::size_t copiedUpTo = 0;
  std::size_t searchFrom = 0;
  while (searchFrom <= text.size()) {
    const int result = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   searchFrom, 0, matchData.data, nullptr);
    if (result == PCRE2_ERROR_NOMATCH) break;
    if (result < 0) {
      // A resource limit or another failure: nothing after this point was examined.
      if (onFailure == OnFailure::hideRest && copiedUpTo < text.size()) {
        output += hidden;
        return output;
      }
      break;
    }
    match.groupCount_ = result == 0 ? static_cast<int>(pcre2_get_ovector_count(matchData.data)) : result;
    const std::size_t start = match.offsets_[0];
    const std::size_t end = match.offsets_[1];
    output.append(text.substr(copiedUpTo, start - copiedUpTo));
    replacer(match, output);
    copiedUpTo = end;
    searchFrom = end > start ? end : end + 1;
    if (end == start && start < text.size()) {
      output.push_back(text[start]);
      copiedUpTo = start + 1;
    }
  }
  if (copiedUpTo < text.size()) output.append(text.substr(copiedUpTo));
  return output;
}

}  // namespace orbiq

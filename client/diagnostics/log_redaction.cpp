#include "client/diagnostics/log_redaction.h"

#include <algorithm>
#include <array>

#include "common/search_pattern.h"

namespace orbiq::diagnostics {
namespace {

using Case = SearchPattern::Case;
using Match = SearchPattern::Match;

// The patterns are matched over UTF-8 bytes with ASCII \w, \d and \b, like the
// UTF-16 semantics they were written for. Only \s there also covers Unicode
// spaces, so those are spelled out as their UTF-8 sequences: a token value ends
// at an ideographic space just as it ends at an ASCII one.
constexpr std::string_view unicodeSpace =
    "(?:\\xc2\\xa0|\\xe1\\x9a\\x80|\\xe2\\x80[\\x80-\\x8a\\xa8\\xa9\\xaf]|\\xe2\\x81\\x9f|\\xe3\\x80\\x80|"
    "\\xef\\xbb\\xbf)";

std::string anySpace() { return "(?:\\s|" + std::string(unicodeSpace) + ")"; }

// One byte of a run that stops at whitespace (ASCII or Unicode) and at the given characters.
std::string runByteExcept(std::string_view stoppers) {
  return "(?:(?!" + std::string(unicodeSpace) + ")[^\\s" + std::string(stoppers) + "])";
}

struct Redactions {
  SearchPattern bearer{"Bearer" + anySpace() + "+[A-Za-z0-9._~+/=-]+", Case::insensitive};
  SearchPattern sensitiveKey{
      "(\"?(?:password|refresh_token|access_token|token|psk|code|signature|old_password|new_password)\"?" +
          anySpace() + "*[:=]" + anySpace() + "*)(\"[^\"]*\"|" + runByteExcept(",}&") + "+)",
      Case::insensitive};
  SearchPattern sensitiveQuery{"([?&](?:token|sig|signature|key)=)" + runByteExcept("&") + "+", Case::insensitive};
  SearchPattern email{"([A-Za-z0-9._%+-])[A-Za-z0-9._%+-]*@([A-Za-z0-9.-]+)"};
  SearchPattern ipv4{"\\b(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\b"};
  SearchPattern ipv6{"(?<![\\w:.])[0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){2,7}(?![\\w:])"};
  SearchPattern longToken{"[A-Za-z0-9+/_-]{24,}={0,2}"};
};

const Redactions& redactions() {
  static const Redactions compiled;
  return compiled;
}

// Clock times (12:30:45) look like colon-separated hex; only a match with "::"
// or at least five colons is taken for an IPv6 (or MAC) address.
void hideIpv6(const Match& match, std::string& output) {
  const std::string_view text = match.group(0);
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (text.find("::") == std::string_view::npos && colons < 5) {
    output += text;
  } else {
    output += "[v6]";
  }
}

// Cuts redacted text to the limit, never inside a UTF-8 sequence. Only text
// already redacted is cut: a secret across the limit would otherwise keep a
// piece too short for any step to recognise.
void cap(std::string& text) {
  if (text.size() <= maximumLogMessageBytes) return;
  std::size_t end = maximumLogMessageBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  text.resize(end);
  text += cutMarker;
}

}  // namespace

std::string redactLogMessage(std::string_view message) {
  const Redactions& patterns = redactions();
  // Every step fails closed: text a pattern could not examine becomes "***".
  const auto apply = [](const SearchPattern& pattern, std::string_view text, const SearchPattern::Replacer& replacer) {
    return pattern.replaceAll(text, replacer, SearchPattern::OnFailure::hideRest);
  };
  const auto keepKeyHideValue = [](const Match& match, std::string& output) {
    output += match.group(1);
    output += "***";
  };
  std::string text = apply(patterns.bearer, message, [](const Match&, std::string& output) {
    output += "Bearer ***";
  });
  text = apply(patterns.sensitiveKey, text, keepKeyHideValue);
  text = apply(patterns.sensitiveQuery, text, keepKeyHideValue);
  text = apply(patterns.email, text, [](const Match& match, std::string& output) {
    output += match.group(1);
    output += "***@";
    output += match.group(2);
  });
  text = apply(patterns.ipv4, text, [](const Match& match, std::string& output) {
    output += match.group(1);
    output += '.';
    output += match.group(2);
    output += ".*.*";
  });
  text = apply(patterns.ipv6, text, hideIpv6);
  text = apply(patterns.longToken, text, [](const Match&, std::string& output) { output += "***"; });
  cap(text);
  return text;
}

}  // namespace orbiq::diagnostics

#include "client/account/sign_in_validators.h"

#include "common/text.h"

namespace orbiq::account {

namespace {

// What a "\s" of the address pattern matches: Unicode white space, except
// NEL, which the pattern's engine does not count.
bool isSpace(char32_t point) { return point != U'\u0085' && isUnicodeWhiteSpace(point); }

// Characters as the screens count them: one per UTF-16 unit.
std::size_t unitLength(const std::u32string& points, std::size_t from) {
  std::size_t units = 0;
  for (std::size_t index = from; index < points.size(); ++index) units += points[index] > 0xFFFF ? 2u : 1u;
  return units;
}

bool isAddress(std::string_view trimmed) {
  if (!isValidUtf8(trimmed)) return false;
  const std::u32string points = utf8CodePoints(trimmed);
  std::size_t at = points.size();
  for (std::size_t index = 0; index < points.size(); ++index) {
    if (isSpace(points[index])) return false;
    if (points[index] == U'@') {
      if (at != points.size()) return false;  // a second "@"
      at = index;
    }
  }
  if (at == points.size() || at == 0) return false;
  // The domain needs a dot with something before it and two characters after it;
  // the first such dot leaves the most after it.
  for (std::size_t dot = at + 2; dot < points.size(); ++dot) {
    if (points[dot] == U'.') return unitLength(points, dot + 1) >= 2;
  }
  return false;
}

}  // namespace

std::optional<std::string> emailProblem(std::string_view text) {
  if (isAddress(trimWhiteSpace(text))) return std::nullopt;
  return std::string(invalidEmailMessage);
}

std::optional<std::string> signInPasswordProblem(std::string_view password) {
  if (password.empty()) return "请输入密码";
  return std::nullopt;
}

std::optional<std::string> newPasswordLengthProblem(std::string_view password) {
  const std::size_t length =
      isValidUtf8(password) ? unitLength(utf8CodePoints(password), 0) : utf8CharacterCount(password);
  if (length < 8) return "密码至少 8 位";
  return std::nullopt;
}

std::optional<std::string> confirmationProblem(std::string_view password, std::string_view confirmation) {
  if (password != confirmation) return "两次输入的密码不一致";
  return std::nullopt;
}

}  // namespace orbiq::account

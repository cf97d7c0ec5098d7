#include "client/updates/download_resume.h"

#include "common/text.h"

#include <limits>

namespace orbiq::updates {

std::uint64_t resumableLength(std::optional<std::uint64_t> partialLength, std::uint64_t size) {
  if (!partialLength || *partialLength < 1 || *partialLength >= size) return 0;
  return *partialLength;
}

std::string rangeFrom(std::uint64_t offset) { return "bytes=" + std::to_string(offset) + "-"; }

std::optional<std::uint64_t> contentRangeStart(std::string_view value) {
  value = trimSpace(value);
  constexpr std::string_view unit = "bytes ";
  if (!value.starts_with(unit)) return std::nullopt;
  value.remove_prefix(unit.size());
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t start = 0;
  std::size_t digits = 0;
  for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
    const auto digit = static_cast<std::uint64_t>(value[digits] - '0');
    start = start > (most - digit) / 10 ? most : start * 10 + digit;
  }
  if (digits == 0 || digits == value.size() || value[digits] != '-') return std::nullopt;
  return start;
}

ResumePlan planResume(std::uint64_t existing, std::uint64_t size, int status,
                      std::optional<std::uint64_t> rangeStart, std::optional<std::string_view> contentEncoding) {
  const bool asked = existing > 0;
  const std::string_view encoding = contentEncoding ? trimSpace(*contentEncoding) : std::string_view();
  const bool plain = encoding.empty() || equalsIgnoreCaseAscii(encoding, rangedEncoding);
  if (asked && existing < size && status == 206 && plain && (!rangeStart || *rangeStart == existing)) {
    return ResumePlan{existing, false};
  }
  return ResumePlan{0, asked && status == 206};
}

}  // namespace orbiq::updates

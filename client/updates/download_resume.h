#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::updates {

// The rules that decide whether an installer download continues a partial
// file or starts over. Pure: the download applies them.

// The partial file's bytes worth resuming from: its length when that is at
// least 1 and below the installer's size; 0 otherwise (the file is useless).
std::uint64_t resumableLength(std::optional<std::uint64_t> partialLength, std::uint64_t size);

// The "Range" value asking for everything from the offset: "bytes=<offset>-".
std::string rangeFrom(std::uint64_t offset);

// The first byte offset a "content-range" value names: after trimming it must
// start "bytes <digits>-". None when it does not; digits past 64 bits saturate,
// so they never equal a length.
std::optional<std::uint64_t> contentRangeStart(std::string_view value);

// The "Accept-Encoding" of a ranged request: a range of a compressed copy
// counts compressed bytes, which cannot continue a file of plain ones.
inline constexpr std::string_view rangedEncoding = "identity";

struct ResumePlan {
  std::uint64_t offset = 0;  // where the answer's body starts in the installer
  // A range was asked for and the server answered 206 for another one, or
  // for a compressed copy: the body is worthless and the download starts
  // over without a range.
  bool startOver = false;
};

// existing: the resumable length when a range was asked for, else 0.
// contentEncoding: the answer's "content-encoding", if any.
ResumePlan planResume(std::uint64_t existing, std::uint64_t size, int status,
                      std::optional<std::uint64_t> rangeStart, std::optional<std::string_view> contentEncoding = {});

}  // namespace orbiq::updates

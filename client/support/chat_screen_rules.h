#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::support {

// The chat screen's rules, free of any toolkit: what a message's text turns
// into, how large an image is drawn, which notes and labels show.

// One piece of a message's text: plain words, or a web address that opens
// only after the user confirms it.
struct TextRun {
  std::string text;
  bool link = false;

  bool operator==(const TextRun&) const = default;
};

// The body split into plain and link runs, in order; adjacent plain text is
// one run. An address ends at white space, <, >, ", CJK punctuation or a
// full-width form; trailing ".,;:!?)]}" go back to the plain text; only
// http(s) with a host and no user information is a link. A byte that is not
// UTF-8 ends an address like white space.
std::vector<TextRun> splitLinks(std::string_view body);

// The inline image box: 220 wide, its height from the attachment's ratio.
inline constexpr double imageBoxWidth = 220;
// width ÷ height when both are known and the height is at least 1, else 1;
// kept within 0.4 and 2.5.
double imageAspectRatio(std::optional<std::int64_t> width, std::optional<std::int64_t> height);

// An attachment is downloaded up to 5 MiB and 4 KiB.
inline constexpr std::size_t imageDownloadLimit = 5'246'976;

// The time under a bubble ("2024-03-07 09:05", UTC+8); empty without a time.
std::string messageTimeText(const std::optional<std::chrono::system_clock::time_point>& createdAt);

// The title bar: the service's name when it has one, else "客服".
std::string chatTitle(const std::optional<std::string>& serviceName);
// The label over a staff or system bubble; none over the user's own.
std::optional<std::string> senderLabel(std::string_view role, std::string_view title);
// "当前为非服务时间（服务时间 9:00–21:00），留言后会尽快回复" outside the hours;
// none inside them. The hours show only when their start is known.
std::optional<std::string> serviceHoursNote(bool inServiceHours, const std::optional<std::string>& start,
                                            const std::optional<std::string>& end);
// The confirmation before an address opens in the browser.
inline constexpr std::string_view linkConfirmationTitle = "打开外部链接";
inline constexpr std::string_view linkConfirmationLabel = "打开";
std::string linkConfirmationMessage(std::string_view address);

// Scrolled within 80 px of the oldest end: time to fetch the page before it.
inline constexpr double olderPageDistance = 80;
bool wantsOlderPage(double distanceFromOldestEnd, bool olderOnServer, bool loadingOlder);

// The refusal of a picked file by its length alone, before it is read.
std::optional<std::string> imageFileRefusal(std::uint64_t length);
// The name the upload carries: the text after the path's last separator.
std::string uploadFileName(std::string_view path);

// The longest message the input takes, in characters.
inline constexpr int longestInput = 2000;

}  // namespace orbiq::support

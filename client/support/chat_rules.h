#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::support {

// The largest image the chat sends: 5 MiB.
inline constexpr std::size_t maxImageBytes = 5'242'880;

// Shown after a message the server queued because nobody is on duty.
inline constexpr std::string_view queuedNotice = "已记录，客服上线后会尽快回复";

// "image/png", "image/jpeg" or "image/webp" from the first bytes; none for anything else.
std::optional<std::string_view> imageMediaType(std::string_view bytes);

// The media type of an image the chat may send. Throws ApiException "too_large"
// ("图片不能超过 5MB") past 5 MiB and "bad_type" ("仅支持 PNG、JPG、WEBP 图片")
// for any other content.
std::string_view checkedImageType(std::string_view bytes);

}  // namespace orbiq::support

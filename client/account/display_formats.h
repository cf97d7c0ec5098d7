#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::account {

// The formats every account and connection screen shares. Times are shown in
// UTC+8 whatever the machine's zone.

// "¥12.34"; "-¥2.50" for a negative amount.
std::string formatMoney(std::int64_t fen);
// Yuan without a fraction when whole ("10"), else with two decimals ("10.50").
std::string formatBannerYuan(std::int64_t fen);
// "1023 B", "1.50 KB", "12.3 MB", "100 GB"; TB is the largest unit.
std::string formatDataSize(std::int64_t bytes);
// "2025-01-02 08:30"; "—" when absent.
std::string formatTimeStamp(const std::optional<std::chrono::system_clock::time_point>& moment);
// "08:30"; "—" when absent.
std::string formatClockTime(const std::optional<std::chrono::system_clock::time_point>& moment);
// "59:59" below an hour, "01:02:05" from an hour on; "00:00" when negative.
std::string formatRemainingDuration(std::chrono::seconds remaining);

}  // namespace orbiq::account

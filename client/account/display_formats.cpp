#include "client/account/display_formats.h"

#include <array>
#include <charconv>

namespace orbiq::account {

namespace {

using namespace std::chrono;

constexpr auto chinaOffset = hours(8);

std::string twoDigits(long long value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// Fixed notation without the locale: the screens always show "." as the separator.
std::string fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  return std::string(buffer.data(), result.ptr);
}

struct ChinaTime {
  year_month_day date;
  hh_mm_ss<minutes> time;
};

ChinaTime inChina(system_clock::time_point moment) {
  const auto local = floor<minutes>(moment) + chinaOffset;
  const auto day = floor<days>(local);
  return ChinaTime{year_month_day(day), hh_mm_ss<minutes>(local - day)};
}

// "12.34" for 1234 fen, the sign in front; exact for every amount.
std::string yuanWithFen(std::int64_t fen) {
  // The magnitude as unsigned, so the most negative amount has one too.
  const std::uint64_t magnitude = fen < 0 ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
  return std::to_string(magnitude / 100) + "." + twoDigits(static_cast<long long>(magnitude % 100));
}

}  // namespace

std::string formatMoney(std::int64_t fen) { return std::string(fen < 0 ? "-" : "") + "¥" + yuanWithFen(fen); }

std::string formatBannerYuan(std::int64_t fen) {
  if (fen % 100 == 0) return std::to_string(fen / 100);
  return std::string(fen < 0 ? "-" : "") + yuanWithFen(fen);
}

std::string formatDataSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr std::array<const char*, 4> units{"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < units.size()) {
    value /= 1024.0;
    ++unit;
  }
  const int decimals = value >= 100.0 ? 0 : value >= 10.0 ? 1 : 2;
  return fixed(value, decimals) + " " + units[unit];
}

std::string formatTimeStamp(const std::optional<system_clock::time_point>& moment) {
  if (!moment) return "—";
  const ChinaTime local = inChina(*moment);
  return std::to_string(static_cast<int>(local.date.year())) + "-" +
         twoDigits(static_cast<unsigned>(local.date.month())) + "-" +
         twoDigits(static_cast<unsigned>(local.date.day())) + " " + twoDigits(local.time.hours().count()) + ":" +
         twoDigits(local.time.minutes().count());
}

std::string formatClockTime(const std::optional<system_clock::time_point>& moment) {
  if (!moment) return "—";
  const ChinaTime local = inChina(*moment);
  return twoDigits(local.time.hours().count()) + ":" + twoDigits(local.time.minutes().count());
}

std::string formatRemainingDuration(seconds remaining) {
  if (remaining.count() < 0) return "00:00";
  const long long total = remaining.count();
  const std::string minutesAndSeconds = twoDigits(total / 60 % 60) + ":" + twoDigits(total % 60);
  return total < 3600 ? minutesAndSeconds : twoDigits(total / 3600) + ":" + minutesAndSeconds;
}

}  // namespace orbiq::account

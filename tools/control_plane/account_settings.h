#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orbiq::control_plane {

// The daily span in which free time can be claimed, in minutes of the service
// day; the end minute is included.
struct FreeWindow {
  int startMinute = 0;
  int endMinute = 23 * 60 + 59;
};

// What a test or a person trying the server out may change through
// /__dev/settings. Kept in memory: a restart or /__dev/reset returns to these defaults.
struct AccountSettings {
  int powDifficulty = 8;
  std::chrono::seconds accessLifetime{3600};
  bool requireEmailVerify = true;
  bool emailEnabled = true;
  std::chrono::seconds resendInterval{60};
  bool freeEnabled = true;
  int freeMinutes = 60;
  FreeWindow freeWindow;
  std::optional<std::string> minVersion;
  nlohmann::json announcements = nlohmann::json::array();
  std::string termsVersion = "2026-01";
  std::int64_t signupBonusFen = 500;
  int signupBonusDays = 60;
};

// Applies the members of the update, all or none; an unknown member or a
// wrong value throws std::invalid_argument.
void applySettingsUpdate(AccountSettings& settings, const nlohmann::json& update);

// The settings in the form /__dev/settings accepts.
nlohmann::json toJson(const AccountSettings& settings);

// "HH:MM".
std::string clockText(int minuteOfDay);

}  // namespace orbiq::control_plane

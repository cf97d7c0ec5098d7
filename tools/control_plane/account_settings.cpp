#include "tools/control_plane/account_settings.h"

#include "tools/control_plane/json_members.h"

#include <cstdio>
#include <regex>

namespace orbiq::control_plane {

namespace {

constexpr std::string_view knownMembers[] = {"pow_difficulty",
                                             "access_lifetime_seconds",
                                             "require_email_verify",
                                             "email_enabled",
                                             "resend_interval_seconds",
                                             "free_enabled",
                                             "free_minutes",
                                             "free_window",
                                             "min_version",
                                             "announcements",
                                             "terms_version",
                                             "signup_bonus"};
constexpr long long oneDayInSeconds = 24 * 3600;
constexpr long long largestAmountFen = 1'000'000'000'000LL;

int minuteOfDay(const nlohmann::json& object, const char* name) {
  const std::string text = textMember(object, name);
  std::smatch parts;
  static const std::regex form(R"(([01]\d|2[0-3]):([0-5]\d))");
  if (!std::regex_match(text, parts, form)) refuse(std::string(name) + " must be HH:MM");
  return std::stoi(parts[1]) * 60 + std::stoi(parts[2]);
}

FreeWindow freeWindow(const nlohmann::json& window) {
  constexpr std::string_view members[] = {"start", "end"};
  refuseUnknownMembers(window, "free_window", members);
  if (!window.contains("start") || !window.contains("end")) refuse("free_window needs start and end");
  const FreeWindow parsed{minuteOfDay(window, "start"), minuteOfDay(window, "end")};
  if (parsed.endMinute < parsed.startMinute) refuse("free_window must not end before it starts");
  return parsed;
}

void applySignupBonus(AccountSettings& settings, const nlohmann::json& bonus) {
  constexpr std::string_view members[] = {"fen", "days"};
  refuseUnknownMembers(bonus, "signup_bonus", members);
  if (bonus.contains("fen")) settings.signupBonusFen = integerMember(bonus, "fen", 0, largestAmountFen);
  if (bonus.contains("days")) settings.signupBonusDays = static_cast<int>(integerMember(bonus, "days", 1, 3660));
}

nlohmann::json announcements(const nlohmann::json& list) {
  if (!list.is_array()) refuse("announcements must be a list");
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object()) refuse("each announcement must be an object");
  }
  return list;
}

}  // namespace

void applySettingsUpdate(AccountSettings& settings, const nlohmann::json& update) {
  refuseUnknownMembers(update, "settings", knownMembers);
  AccountSettings next = settings;
  const auto has = [&update](const char* name) { return update.contains(name); };
  if (has("pow_difficulty")) next.powDifficulty = static_cast<int>(integerMember(update, "pow_difficulty", 0, 32));
  if (has("access_lifetime_seconds")) {
    next.accessLifetime =
        std::chrono::seconds(integerMember(update, "access_lifetime_seconds", -tenYearsInSeconds, tenYearsInSeconds));
  }
  if (has("require_email_verify")) next.requireEmailVerify = booleanMember(update, "require_email_verify");
  if (has("email_enabled")) next.emailEnabled = booleanMember(update, "email_enabled");
  if (has("resend_interval_seconds")) {
    next.resendInterval = std::chrono::seconds(integerMember(update, "resend_interval_seconds", 0, oneDayInSeconds));
  }
  if (has("free_enabled")) next.freeEnabled = booleanMember(update, "free_enabled");
  if (has("free_minutes")) next.freeMinutes = static_cast<int>(integerMember(update, "free_minutes", 1, 24 * 60));
  if (has("free_window")) next.freeWindow = freeWindow(update.at("free_window"));
  if (has("min_version")) {
    next.minVersion.reset();
    if (!update.at("min_version").is_null()) next.minVersion = textMember(update, "min_version");
  }
  if (has("announcements")) next.announcements = announcements(update.at("announcements"));
  if (has("terms_version")) {
    next.termsVersion = textMember(update, "terms_version");
    if (next.termsVersion.empty()) refuse("terms_version must not be empty");
  }
  if (has("signup_bonus")) applySignupBonus(next, update.at("signup_bonus"));
  settings = std::move(next);
}

nlohmann::json toJson(const AccountSettings& settings) {
  return {{"pow_difficulty", settings.powDifficulty},
          {"access_lifetime_seconds", settings.accessLifetime.count()},
          {"require_email_verify", settings.requireEmailVerify},
          {"email_enabled", settings.emailEnabled},
          {"resend_interval_seconds", settings.resendInterval.count()},
          {"free_enabled", settings.freeEnabled},
          {"free_minutes", settings.freeMinutes},
          {"free_window",
           {{"start", clockText(settings.freeWindow.startMinute)}, {"end", clockText(settings.freeWindow.endMinute)}}},
          {"min_version", settings.minVersion ? nlohmann::json(*settings.minVersion) : nlohmann::json()},
          {"announcements", settings.announcements},
          {"terms_version", settings.termsVersion},
          {"signup_bonus", {{"fen", settings.signupBonusFen}, {"days", settings.signupBonusDays}}}};
}

std::string clockText(int minuteOfDay) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
  return text;
}

}  // namespace orbiq::control_plane

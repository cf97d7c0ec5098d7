#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

// Readers for the members of a JSON object that the /__dev/ surface is sent;
// every problem throws std::invalid_argument naming the member.

// Lifetimes and clock offsets stay within this, so adding them to the clock cannot overflow.
inline constexpr long long tenYearsInSeconds = 10LL * 366 * 24 * 3600;

[[noreturn]] void refuse(const std::string& problem);

// The value must be an object whose members are all among the known names.
void refuseUnknownMembers(const nlohmann::json& object, std::string_view what,
                          std::span<const std::string_view> knownMembers);

std::string textMember(const nlohmann::json& object, const char* name);
bool booleanMember(const nlohmann::json& object, const char* name);
long long integerMember(const nlohmann::json& object, const char* name, long long lowest, long long highest);

}  // namespace orbiq::control_plane

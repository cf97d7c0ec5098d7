#include "tools/control_plane/json_members.h"

#include <algorithm>
#include <stdexcept>

namespace orbiq::control_plane {

void refuse(const std::string& problem) { throw std::invalid_argument(problem); }

void refuseUnknownMembers(const nlohmann::json& object, std::string_view what,
                          std::span<const std::string_view> knownMembers) {
  if (!object.is_object()) refuse(std::string(what) + " must be a JSON object");
  for (const auto& [name, value] : object.items()) {
    if (std::find(knownMembers.begin(), knownMembers.end(), std::string_view(name)) == knownMembers.end()) {
      refuse("unknown member " + name);
    }
  }
}

std::string textMember(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = object.at(name);
  if (!value.is_string()) refuse(std::string(name) + " must be a string");
  return value.get<std::string>();
}

bool booleanMember(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = object.at(name);
  if (!value.is_boolean()) refuse(std::string(name) + " must be true or false");
  return value.get<bool>();
}

long long integerMember(const nlohmann::json& object, const char* name, long long lowest, long long highest) {
  const nlohmann::json& value = object.at(name);
  if (!value.is_number_integer()) refuse(std::string(name) + " must be an integer");
  // Non-negative numbers arrive unsigned and may exceed the signed range.
  const bool tooLarge = value.is_number_unsigned()
                            ? value.get<unsigned long long>() > static_cast<unsigned long long>(highest)
                            : value.get<long long>() > highest;
  if (tooLarge || value.get<long long>() < lowest) {
    refuse(std::string(name) + " must be from " + std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return value.get<long long>();
}

}  // namespace orbiq::control_plane

#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::account {

// One sign-in of the account, as "/auth/sessions" lists it.
struct SignedInDevice {
  std::string id;
  std::string system;
  std::string clientName;
  std::optional<std::chrono::system_clock::time_point> lastSeenAt;
  bool current = false;

  // The client name, or the system when the device gave none.
  const std::string& title() const { return clientName.empty() ? system : clientName; }
};

// Throws DocumentError when "items" is neither a list nor absent.
std::vector<SignedInDevice> parseSignedInDevices(const nlohmann::json& data);

enum class DeviceIcon { phone, globe, computer };

// From the system description, letter case ignored.
DeviceIcon deviceIcon(std::string_view system);

// The local rule before a password change: "新密码至少 8 位" when the new
// password is too short, none when it may be sent.
std::optional<std::string> newPasswordProblem(std::string_view newPassword);

}  // namespace orbiq::account

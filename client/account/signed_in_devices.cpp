#include "client/account/signed_in_devices.h"

#include "client/account/document_values.h"
#include "common/text.h"


namespace orbiq::account {

std::vector<SignedInDevice> parseSignedInDevices(const nlohmann::json& data) {
  std::vector<SignedInDevice> devices;
  for (const auto& entry : document::listOrAbsent(data, "items")) {
    if (!entry.is_object()) continue;
    devices.push_back(SignedInDevice{document::text(entry, "id"), document::text(entry, "system"),
                                     document::text(entry, "client_name"), document::timeStamp(entry, "last_seen_at"),
                                     document::boolean(entry, "current")});
  }
  return devices;
}

DeviceIcon deviceIcon(std::string_view system) {
  const std::string lower = toLowerAscii(system);
  const auto contains = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (contains("android") || contains("ios") || contains("iphone")) return DeviceIcon::phone;
  if (contains("web")) return DeviceIcon::globe;
  return DeviceIcon::computer;
}

std::optional<std::string> newPasswordProblem(std::string_view newPassword) {
  if (utf8CharacterCount(newPassword) < 8) return "新密码至少 8 位";
  return std::nullopt;
}

}  // namespace orbiq::account

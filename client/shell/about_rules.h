#pragma once

#include "client/account/account_records.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::shell {

// Deployment values: the address support answers at when the service names
// none, and the engine's public source code.
inline constexpr std::string_view builtInSupportAddress = "support@orbiq.example";
inline constexpr std::string_view engineSourceAddress = "https://github.com/SagerNet/sing-box";

// The site's "support_email" when the public configuration has one (empty
// text included: it hides the mail row), else the built-in address.
std::string supportAddress(const std::optional<account::PublicConfig>& config);

// "版本 " and the version.
std::string aboutVersionText(std::string_view version);

// Only http and https addresses go to the browser.
bool isBrowserAddress(std::string_view address);

// One open-source component of the client: its source package, version, the
// libraries of it the client links, and its whole licence text (the
// package's copyright file, then each common licence it refers to).
struct OpenSourceComponent {
  std::string name;
  std::string version;
  std::vector<std::string> libraries;
  std::string licenceText;
};

// The list the build collects ({"components": [...], "licences": {...}});
// throws nlohmann::json::exception for a document of another shape.
std::vector<OpenSourceComponent> parseOpenSourceComponents(std::string_view document);

}  // namespace orbiq::shell
